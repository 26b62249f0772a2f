// Release endpoints the release wizard needs on the GitHub stand-in: a release looked up by its
// tag, and a release deleted by id (what a rollback of a published release sends).

const notFound = [404, { message: "Not Found", documentation_url: "https://docs.github.com/rest", status: "404" }];

/** Adds the routes to a stand-in from startGithubStandIn. */
export function addReleaseRoutes(standIn) {
  const { owner, repo } = standIn.state;
  const base = `/repos/${owner}/${repo}/releases`;
  standIn.route("GET", `${base}/tags/:tag`, ({ params, state }) => {
    const found = state.releases.find((r) => r.tag_name === decodeURIComponent(params.tag));
    return found ? [200, found] : notFound;
  });
  standIn.route("DELETE", `${base}/:id`, ({ params, state }) => {
    const at = state.releases.findIndex((r) => String(r.id) === params.id);
    if (at < 0) return notFound;
    state.releases.splice(at, 1);
    return [204, undefined];
  });
  return standIn;
}
