import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { plural } from "@/lib/plural";
import { MarkdownField } from "@/views/github/markdown/Markdown";
import type { ReleaseWizard } from "./useReleaseWizard";
import { Centered, ErrorBox } from "./parts";

/** The release notes: generated (by AI or from the raw commits), then edited. */
export function ChangelogStep({ wizard }: { wizard: ReleaseWizard }) {
  const { state, dispatch, generate } = wizard;
  const { changelog, notes, useAi, busy, error } = state;
  const setUseAi = (on: boolean) => dispatch({ type: "use-ai", useAi: on });
  const setNotes = (text: string) => dispatch({ type: "notes", notes: text });
  return (
    <div className="flex h-full min-h-0 flex-col gap-2">
      <div className="flex items-center gap-2">
        <div className="flex-1">
          <h3 className="text-[13px] font-semibold">Changelog</h3>
          {changelog && (
            <p className="text-muted-foreground">
              {plural(changelog.commitCount, "commit")} · {changelog.source === "ai" ? "AI-generated" : "Raw commits"}
            </p>
          )}
        </div>
        <label className="flex items-center gap-1.5">
          <Switch checked={useAi} onCheckedChange={setUseAi} aria-label="AI" />
          AI
        </label>
        {changelog && (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => void generate()}>
            {busy && <Spinner />}
            Regenerate
          </Button>
        )}
      </div>
      {changelog ? (
        <div className="min-h-0 flex-1">
          <MarkdownField value={notes} onChange={setNotes} placeholder="Release notes..." fillHeight />
        </div>
      ) : (
        <Centered>
          {busy ? (
            <>
              <Spinner /> {useAi ? "Generating changelog with AI..." : "Collecting commits..."}
            </>
          ) : (
            "Click below to generate changelog."
          )}
        </Centered>
      )}
      {error && <ErrorBox>{error}</ErrorBox>}
    </div>
  );
}
