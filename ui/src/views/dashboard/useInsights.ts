import { useEffect, useMemo, useState } from "react";
import { readCommitStats } from "@/data/dashboard";
import type { CommitStats } from "@/lib/types";
import type { FilterProps } from "./InsightFilters";
import { statsRepos } from "./rules";

/**
 * The insights' statistics and their filters. Statistics load apart from the cards, so a slow
 * history walk never holds the overview back; an answer to an older request is dropped so a
 * quick filter change cannot be overwritten.
 */
export function useInsights(repoPaths: readonly string[]) {
  const [stats, setStats] = useState<CommitStats | null>(null);
  // The figures come first, without the changed lines; the charts wait for the whole answer
  // (or its failure), so they are drawn once.
  const [chartStats, setChartStats] = useState<CommitStats | null>(null);
  const [answered, setAnswered] = useState<string | null>(null);
  const [days, setDays] = useState(90);
  const [author, setAuthor] = useState("");
  const [selected, setSelected] = useState<string[]>([]);
  const [authors, setAuthors] = useState<string[]>([]);

  const repos = useMemo(() => statsRepos(repoPaths, selected), [repoPaths, selected]);
  const reposKey = repos.join("\n");

  const requestKey = `${reposKey}\u0000${days}\u0000${author}`;
  const loading = reposKey !== "" && answered !== requestKey;

  useEffect(() => {
    if (!reposKey) return;
    let current = true;
    let whole = false;
    const paths = reposKey.split("\n");
    const show = (s: CommitStats) => {
      setStats(s);
      if (!author) setAuthors(s.byAuthor.map((a) => a.author));
    };
    // The figures first: on a long history the changed lines take several times as long as
    // everything else, and only one chart needs them.
    const figuresFirst = readCommitStats(paths, days, author || null, false).then((s) => {
      if (current && !whole) {
        show(s);
        setAnswered(requestKey);
      }
      return s;
    });
    figuresFirst.catch(() => {});
    readCommitStats(paths, days, author || null)
      .then((s) => {
        if (!current) return;
        whole = true;
        show(s);
        setChartStats(s);
      })
      .catch(() =>
        figuresFirst.then(
          (s) => current && setChartStats(s),
          () => {},
        ),
      )
      .finally(() => {
        if (current) setAnswered(requestKey);
      });
    return () => {
      current = false;
    };
  }, [reposKey, days, author, requestKey]);

  const filters: FilterProps = { repoPaths, author, setAuthor, authors, selected, setSelected, days, setDays };
  return { stats, chartStats, loading, author, filters };
}
