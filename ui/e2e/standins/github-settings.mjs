// Repository settings for the GitHub stand-in: the update of every setting the settings tab
// changes (a rename moves the repository to its new address, the old one then answers 404 as a
// name that is free), transfer (to an organisation of the user's, at once) and deletion, and the
// owners a transfer may go to. Registered on a running stand-in, whose request log keeps each body
// for the tests to check.

/** Settings the tab may send, as GitHub takes them. */
const WRITABLE = [
  "description",
  "homepage",
  "is_template",
  "default_branch",
  "allow_merge_commit",
  "allow_squash_merge",
  "allow_rebase_merge",
  "allow_auto_merge",
  "allow_update_branch",
  "delete_branch_on_merge",
  "merge_commit_title",
  "merge_commit_message",
  "squash_merge_commit_title",
  "squash_merge_commit_message",
  "web_commit_signoff_required",
  "archived",
];

const notFound = [404, { message: "Not Found", documentation_url: "https://docs.github.com/rest", status: "404" }];

/** Adds the settings endpoints to `standIn` (from `startGithubStandIn`); later routes win. */
export function registerSettingsRoutes(standIn) {
  const { state } = standIn;
  const repository = state.repository;
  repository.web_commit_signoff_required ??= false;
  repository.allow_update_branch ??= false;
  repository.is_template ??= false;
  repository.merge_commit_title ??= "MERGE_MESSAGE";
  repository.merge_commit_message ??= "PR_TITLE";
  repository.squash_merge_commit_title ??= "COMMIT_OR_PR_TITLE";
  repository.squash_merge_commit_message ??= "COMMIT_MESSAGES";
  state.deleted = false;

  const own = ({ params }) =>
    !state.deleted && params.owner.toLowerCase() === state.owner.toLowerCase() && params.repo.toLowerCase() === state.repo.toLowerCase();

  standIn.route("PATCH", "/repos/:owner/:repo", (ctx) => {
    if (!own(ctx)) return notFound;
    const body = ctx.body ?? {};
    if (typeof body.name === "string" && body.name !== state.repo) {
      state.repo = body.name;
      repository.name = body.name;
      repository.full_name = `${state.owner}/${body.name}`;
      repository.html_url = `https://github.com/${state.owner}/${body.name}`;
    }
    for (const key of WRITABLE) if (key in body) repository[key] = body[key];
    if (body.visibility === "public" || body.visibility === "private") {
      repository.visibility = body.visibility;
      repository.private = body.visibility === "private";
    }
    return [200, repository];
  });

  standIn.route("DELETE", "/repos/:owner/:repo", (ctx) => {
    if (!own(ctx)) return notFound;
    state.deleted = true;
    return [204, undefined];
  });

  standIn.route("GET", "/repos/:owner/:repo", (ctx) => (own(ctx) ? [200, repository] : notFound));

  // The user belongs to one organisation besides the repository's; both can be named.
  state.userOrgs = [{ login: "new-org", id: 77, description: "Where repositories move" }];
  const accounts = () => [
    { login: state.owner, type: repository.owner.type },
    { login: "new-org", type: "Organization" },
    { login: "someone-else", type: "User" },
  ];
  standIn.route("GET", "/user/orgs", () => [200, [...state.userOrgs, { login: state.owner, id: 76 }]]);
  standIn.route("GET", "/users/:name", ({ params }) => {
    const found = accounts().find((a) => a.login.toLowerCase() === params.name.toLowerCase());
    return found ? [200, { ...found, id: 5 }] : notFound;
  });
  standIn.route("POST", "/repos/:owner/:repo/transfer", (ctx) => {
    if (!own(ctx)) return notFound;
    const target = accounts().find((a) => a.login.toLowerCase() === String(ctx.body?.new_owner ?? "").toLowerCase());
    if (!target) return [422, { message: "Validation Failed", errors: [{ message: "new_owner is invalid" }] }];
    state.owner = target.login;
    repository.owner = { ...repository.owner, login: target.login, type: target.type };
    repository.full_name = `${target.login}/${state.repo}`;
    repository.html_url = `https://github.com/${target.login}/${state.repo}`;
    return [202, repository];
  });
}
