import { describe, expect, it } from "vitest";
import { eventKind, filesShown, loseFilesAnswer, safetyLevel, stepExplanation, switchBack, timelineEvents, workingTreeText } from "./rules";

describe("time machine rules", () => {
  it.each([
    ["commit", "Commit"],
    ["branch_delete", "Branch Deleted"],
    ["time_machine_restore", "Restore"],
    ["stash_drop", "Stash Drop"],
    ["something_new", "Other"],
    ["toString", "Other"],
    ["", "Other"],
  ])("labels the event type %j as %j", (type, label) => {
    expect(eventKind(type).label).toBe(label);
  });

  it("treats an unknown safety level as dangerous", () => {
    expect(["safe", "warning", "dangerous", "", "unknown"].map(safetyLevel)).toEqual(["safe", "warning", "dangerous", "dangerous", "dangerous"]);
  });

  it("explains each restore step by how its command starts", () => {
    expect(stepExplanation("git stash push -m 'Time Machine auto-stash'")).toMatch(/^Your uncommitted changes/);
    expect(stepExplanation("git reset --hard abc1234")).toMatch(/^This moves your branch pointer back/);
    expect(stepExplanation("git stash pop")).toMatch(/^The uncommitted changes that were saved/);
    expect(stepExplanation("git checkout main")).toBe("This switches your working directory back to the branch you were on before.");
    expect(stepExplanation("git gc")).toBeNull();
    // "git stash" alone is neither step
    expect(stepExplanation("git stash")).toBeNull();
  });

  it("names the resulting working tree", () => {
    expect(["stashed", "clean", "dirty"].map(workingTreeText)).toEqual([
      "Your changes will be re-applied from stash",
      "Clean (no uncommitted changes)",
      "Unchanged",
    ]);
  });

  it("lists 20 changed files and counts the rest", () => {
    const files = Array.from({ length: 25 }, (_, i) => `f${i}`);
    expect(filesShown(files)).toEqual({ shown: files.slice(0, 20), more: 5 });
    expect(filesShown(files.slice(0, 20)).more).toBe(0);
    expect(filesShown([])).toEqual({ shown: [], more: 0 });
  });

  it("promises only git's default expiry for unwound commits", () => {
    const one = loseFilesAnswer(1, false);
    expect(one.lead).toContain("The 1 commit listed above");
    expect(one.tail).toContain("at least 30 days by default");
    expect(one.lead + one.tail).not.toMatch(/90 days|always|never/i);
    expect(loseFilesAnswer(3, true).lead).toContain("The 3 commits listed above");
    expect(loseFilesAnswer(3, true).tail).toMatch(/automatically stashed and re-applied — they won't be lost\.$/);

    const none = loseFilesAnswer(0, true);
    expect(none.lead).toMatch(/^No\. There are no commits after this point/);
    expect(none.lead).toMatch(/they won't be lost\.$/);
    expect(none.tail).toBe("");
  });
});

describe("timelineEvents", () => {
  it("passes reflog steps through and gives the program's own records the fields to open and restore them", () => {
    const step = { id: "reflog-HEAD--0-", source: "reflog", type: "commit", summary: "Commit: x", beforeHash: "a", afterHash: "b" };
    const now = Date.parse("2026-01-01T12:00:00Z");
    const [first, restore, bare] = timelineEvents(
      [
        step,
        {
          id: "korvane-time_machine_restore-1",
          source: "korvane",
          ts: "2026-01-01T11:55:00Z",
          op: "time_machine_restore",
          from: "1111111aaaa",
          to: "2222222bbbb",
          branch: "main",
          stashed: false,
        },
        { op: "stack_create", ts: "not a date" },
      ],
      now,
    );
    expect(first).toBe(step);
    expect(restore).toMatchObject({
      id: "korvane-time_machine_restore-1",
      type: "time_machine_restore",
      summary: "Restored main to 2222222",
      beforeHash: "1111111aaaa",
      afterHash: "2222222bbbb",
      shortBeforeHash: "1111111",
      reflogEntries: 1,
    });
    expect(restore.timestamp).toBe("5m ago");
    expect(eventKind(restore.type).label).toBe("Restore");
    expect(bare).toMatchObject({ id: "event-2", summary: "Other", beforeHash: "", timestamp: "not a date" });
    expect(restore.fromBranch).toBe("");
  });

  it("goes back to before a restore that checked a branch out by checking out the branch it left", () => {
    const record = { ts: "2026-01-01T11:55:00Z", op: "time_machine_restore", from: "1111111aaaa", to: "2222222bbbb", branch: "main" };
    const [switched, detached] = timelineEvents([
      { ...record, switchedTo: "feature" },
      { ...record, switchedTo: "HEAD" },
    ]);
    expect(switched).toMatchObject({ summary: "Switched back to feature", fromBranch: "main" });
    expect(switchBack(switched)).toBe("main");
    expect(detached).toMatchObject({ summary: "Detached HEAD at 2222222", fromBranch: "main" });
    expect(switchBack({ ...switched, fromBranch: "" })).toBeUndefined();
  });
});
