// Which grammar colours a file, by its name. Only the grammars named here are ever loaded;
// each is its own chunk of the build, fetched the first time a file of its kind is shown.

export type GrammarId =
  | "typescript"
  | "tsx"
  | "javascript"
  | "jsx"
  | "rust"
  | "python"
  | "ruby"
  | "go"
  | "java"
  | "kotlin"
  | "swift"
  | "c"
  | "cpp"
  | "csharp"
  | "php"
  | "html"
  | "css"
  | "scss"
  | "less"
  | "json"
  | "jsonc"
  | "yaml"
  | "toml"
  | "markdown"
  | "mdx"
  | "sql"
  | "bash"
  | "fish"
  | "dockerfile"
  | "graphql"
  | "vue"
  | "svelte"
  | "astro"
  | "xml"
  | "lua"
  | "zig"
  | "elixir"
  | "erlang"
  | "haskell"
  | "ocaml"
  | "r"
  | "dart"
  | "scala"
  | "terraform"
  | "ini"
  | "makefile"
  | "cmake"
  | "powershell"
  | "bat"
  | "proto";

const EXTENSIONS: ReadonlyArray<readonly [GrammarId, readonly string[]]> = [
  ["typescript", ["ts", "mts"]],
  ["tsx", ["tsx"]],
  ["javascript", ["js", "mjs", "cjs"]],
  ["jsx", ["jsx"]],
  ["rust", ["rs"]],
  ["python", ["py"]],
  ["ruby", ["rb"]],
  ["go", ["go"]],
  ["java", ["java"]],
  ["kotlin", ["kt"]],
  ["swift", ["swift"]],
  ["c", ["c", "h"]],
  ["cpp", ["cpp", "hpp", "cc"]],
  ["csharp", ["cs"]],
  ["php", ["php"]],
  ["html", ["html", "htm"]],
  ["css", ["css"]],
  ["scss", ["scss"]],
  ["less", ["less"]],
  ["json", ["json"]],
  ["jsonc", ["jsonc"]],
  ["yaml", ["yaml", "yml"]],
  ["toml", ["toml"]],
  ["markdown", ["md"]],
  ["mdx", ["mdx"]],
  ["sql", ["sql"]],
  ["bash", ["sh", "bash", "zsh"]],
  ["fish", ["fish"]],
  ["dockerfile", ["dockerfile", "docker"]],
  ["graphql", ["graphql", "gql"]],
  ["vue", ["vue"]],
  ["svelte", ["svelte"]],
  ["astro", ["astro"]],
  ["xml", ["xml", "svg", "plist"]],
  ["lua", ["lua"]],
  ["zig", ["zig"]],
  ["elixir", ["elixir", "ex"]],
  ["erlang", ["erl"]],
  ["haskell", ["hs"]],
  ["ocaml", ["ml"]],
  ["r", ["r", "R"]],
  ["dart", ["dart"]],
  ["scala", ["scala"]],
  ["terraform", ["tf", "hcl"]],
  ["ini", ["ini", "conf", "env"]],
  ["makefile", ["makefile"]],
  ["cmake", ["cmake"]],
  ["powershell", ["ps1", "psm1"]],
  ["bat", ["bat", "cmd"]],
  ["proto", ["proto"]],
];

// A Map, not an object: an extension such as "constructor" must find nothing.
const BY_EXTENSION = new Map<string, GrammarId>(EXTENSIONS.flatMap(([id, exts]) => exts.map((e) => [e, id] as const)));

/** The grammar for a file path, or null for a file that stays plain. */
export function languageForPath(path: string): GrammarId | null {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const lower = name.toLowerCase();
  if (lower === "dockerfile" || lower.startsWith("dockerfile.")) return "dockerfile";
  if (lower === "makefile" || lower === "gnumakefile") return "makefile";
  if (lower === "cmakelists.txt") return "cmake";
  const dot = name.lastIndexOf(".");
  if (dot < 0) return null;
  const ext = name.slice(dot + 1);
  return BY_EXTENSION.get(ext) ?? BY_EXTENSION.get(ext.toLowerCase()) ?? null;
}

export function isGrammarId(id: string): id is GrammarId {
  return Object.hasOwn(GRAMMARS, id);
}

type GrammarModule = Promise<{ default: import("shiki/core").LanguageRegistration[] }>;

// Written out one by one so that the bundler sees every import and makes each grammar (with
// the grammars it embeds) a chunk of its own; the highlighter's other grammars stay out.
export const GRAMMARS: Record<GrammarId, () => GrammarModule> = {
  typescript: () => import("@shikijs/langs/typescript"),
  tsx: () => import("@shikijs/langs/tsx"),
  javascript: () => import("@shikijs/langs/javascript"),
  jsx: () => import("@shikijs/langs/jsx"),
  rust: () => import("@shikijs/langs/rust"),
  python: () => import("@shikijs/langs/python"),
  ruby: () => import("@shikijs/langs/ruby"),
  go: () => import("@shikijs/langs/go"),
  java: () => import("@shikijs/langs/java"),
  kotlin: () => import("@shikijs/langs/kotlin"),
  swift: () => import("@shikijs/langs/swift"),
  c: () => import("@shikijs/langs/c"),
  cpp: () => import("@shikijs/langs/cpp"),
  csharp: () => import("@shikijs/langs/csharp"),
  php: () => import("@shikijs/langs/php"),
  html: () => import("@shikijs/langs/html"),
  css: () => import("@shikijs/langs/css"),
  scss: () => import("@shikijs/langs/scss"),
  less: () => import("@shikijs/langs/less"),
  json: () => import("@shikijs/langs/json"),
  jsonc: () => import("@shikijs/langs/jsonc"),
  yaml: () => import("@shikijs/langs/yaml"),
  toml: () => import("@shikijs/langs/toml"),
  markdown: () => import("@shikijs/langs/markdown"),
  mdx: () => import("@shikijs/langs/mdx"),
  sql: () => import("@shikijs/langs/sql"),
  bash: () => import("@shikijs/langs/bash"),
  fish: () => import("@shikijs/langs/fish"),
  dockerfile: () => import("@shikijs/langs/dockerfile"),
  graphql: () => import("@shikijs/langs/graphql"),
  vue: () => import("@shikijs/langs/vue"),
  svelte: () => import("@shikijs/langs/svelte"),
  astro: () => import("@shikijs/langs/astro"),
  xml: () => import("@shikijs/langs/xml"),
  lua: () => import("@shikijs/langs/lua"),
  zig: () => import("@shikijs/langs/zig"),
  elixir: () => import("@shikijs/langs/elixir"),
  erlang: () => import("@shikijs/langs/erlang"),
  haskell: () => import("@shikijs/langs/haskell"),
  ocaml: () => import("@shikijs/langs/ocaml"),
  r: () => import("@shikijs/langs/r"),
  dart: () => import("@shikijs/langs/dart"),
  scala: () => import("@shikijs/langs/scala"),
  terraform: () => import("@shikijs/langs/terraform"),
  ini: () => import("@shikijs/langs/ini"),
  makefile: () => import("@shikijs/langs/makefile"),
  cmake: () => import("@shikijs/langs/cmake"),
  powershell: () => import("@shikijs/langs/powershell"),
  bat: () => import("@shikijs/langs/bat"),
  proto: () => import("@shikijs/langs/proto"),
};
