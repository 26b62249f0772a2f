// Releases for the GitHub stand-in: one release read, changed and deleted, creation, generated
// notes, and assets uploaded (to the same address, as the core sends uploads to the API base
// when it is pointed at a stand-in) and deleted. Writes change the stand-in's state.
//
//   const standIn = await startGithubStandIn({ tokens: [token] });
//   const releases = registerReleaseRoutes(standIn);
//
// `releases.uploads` records each upload {releaseId, name, contentType, length, body};
// `releases.holdUploads()` keeps the next uploads waiting until `releases.finishUploads()`, so a
// test can see an upload while it runs.

const repoPath = "/repos/:owner/:repo";
const notFound = [404, { message: "Not Found", documentation_url: "https://docs.github.com/rest", status: "404" }];
const now = () => new Date().toISOString().replace(/\.\d{3}Z$/, "Z");

export function registerReleaseRoutes(standIn) {
  const { state, route } = standIn;
  const own = ({ params }) => params.owner === state.owner && params.repo === state.repo;
  const mine = (handler) => (ctx) => (own(ctx) ? handler(ctx) : notFound);
  const find = (id) => state.releases.find((r) => String(r.id) === String(id));
  const author = () => state.releases[0]?.author ?? { login: "octocat", id: 1, type: "User" };
  let nextAsset = 9000;
  const uploads = [];
  let held = null;

  const releaseValue = (id, body) => ({
    url: `https://api.github.com/repos/${state.owner}/${state.repo}/releases/${id}`,
    html_url: `https://github.com/${state.owner}/${state.repo}/releases/tag/${encodeURIComponent(body.tag_name)}`,
    id,
    node_id: `RE_${id}`,
    tag_name: body.tag_name,
    target_commitish: body.target_commitish ?? state.repository.default_branch ?? "main",
    name: body.name ?? null,
    body: body.body ?? null,
    draft: body.draft === true,
    prerelease: body.prerelease === true,
    created_at: now(),
    published_at: body.draft ? null : now(),
    author: author(),
    assets: [],
  });

  route("POST", `${repoPath}/releases`, mine(({ body }) => {
    if (!body?.tag_name) return [422, { message: "Validation Failed", errors: [{ resource: "Release", code: "missing_field", field: "tag_name" }] }];
    if (state.releases.some((r) => r.tag_name === body.tag_name)) {
      return [422, { message: "Validation Failed", errors: [{ resource: "Release", code: "already_exists", field: "tag_name" }] }];
    }
    const id = Math.max(0, ...state.releases.map((r) => r.id)) + 1;
    const release = releaseValue(id, body);
    state.releases.unshift(release);
    return [201, release];
  }));

  route("POST", `${repoPath}/releases/generate-notes`, mine(({ body }) => {
    const previous = body?.previous_tag_name ? `${body.previous_tag_name}...` : "";
    return [200, {
      name: body?.tag_name ?? "",
      body: `## What's Changed\n* Fix the parser by @octocat in #1347\n\n**Full Changelog**: https://github.com/${state.owner}/${state.repo}/compare/${previous}${body?.tag_name ?? ""}`,
    }];
  }));

  route("GET", `${repoPath}/releases/:id`, mine(({ params }) => {
    if (params.id === "latest") {
      const latest = state.releases.find((r) => !r.draft && !r.prerelease);
      return latest ? [200, latest] : notFound;
    }
    const release = find(params.id);
    return release ? [200, release] : notFound;
  }));

  route("PATCH", `${repoPath}/releases/:id`, mine(({ params, body }) => {
    const release = find(params.id);
    if (!release) return notFound;
    for (const key of ["tag_name", "name", "body", "target_commitish", "prerelease"]) {
      if (body && key in body) release[key] = body[key];
    }
    if (body && "draft" in body) {
      if (release.draft && body.draft === false) release.published_at = now();
      release.draft = body.draft;
    }
    return [200, release];
  }));

  route("DELETE", `${repoPath}/releases/:id`, mine(({ params }) => {
    const at = state.releases.findIndex((r) => String(r.id) === params.id);
    if (at < 0) return notFound;
    state.releases.splice(at, 1);
    return [204, undefined];
  }));

  route("POST", `${repoPath}/releases/:id/assets`, mine(async ({ params, query, req, body }) => {
    const release = find(params.id);
    if (!release) return notFound;
    const name = query.get("name");
    if (!name) return [422, { message: "Validation Failed", errors: [{ resource: "ReleaseAsset", code: "missing_field", field: "name" }] }];
    if (release.assets.some((a) => a.name === name)) {
      return [422, { message: "Validation Failed", errors: [{ resource: "ReleaseAsset", code: "already_exists", field: "name" }] }];
    }
    const contentType = req.headers["content-type"] ?? "";
    const length = Number(req.headers["content-length"] ?? 0);
    uploads.push({ releaseId: release.id, name, contentType, length, body: typeof body === "string" ? body : JSON.stringify(body) });
    if (held) await held.promise;
    const id = nextAsset++;
    const asset = {
      url: `https://api.github.com/repos/${state.owner}/${state.repo}/releases/assets/${id}`,
      browser_download_url: `https://github.com/${state.owner}/${state.repo}/releases/download/${encodeURIComponent(release.tag_name)}/${encodeURIComponent(name)}`,
      id,
      node_id: `RA_${id}`,
      name,
      label: "",
      state: "uploaded",
      content_type: contentType,
      size: length,
      download_count: 0,
      created_at: now(),
      updated_at: now(),
      uploader: author(),
    };
    release.assets.push(asset);
    return [201, asset];
  }));

  route("DELETE", `${repoPath}/releases/assets/:id`, mine(({ params }) => {
    for (const release of state.releases) {
      const at = release.assets.findIndex((a) => String(a.id) === params.id);
      if (at >= 0) {
        release.assets.splice(at, 1);
        return [204, undefined];
      }
    }
    return notFound;
  }));

  return {
    uploads,
    holdUploads() {
      let finish;
      const promise = new Promise((resolve) => (finish = resolve));
      held = { promise, finish };
    },
    finishUploads() {
      held?.finish();
      held = null;
    },
  };
}
