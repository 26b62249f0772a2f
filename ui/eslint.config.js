import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// Only src/lib/ipc/transport.ts knows how the page reaches the shell: the WebKit message handler,
// the browser-mode endpoints and the dispatch global are refused everywhere else.
const rawTransport = {
  "no-restricted-globals": [
    "error",
    { name: "webkit", message: "Call the core through call()/listen() from @/lib/ipc." },
    { name: "__korvane_dispatch", message: "Events arrive through listen() from @/lib/ipc." },
    { name: "EventSource", message: "Events arrive through listen() from @/lib/ipc." },
  ],
  "no-restricted-syntax": [
    "error",
    {
      selector: "MemberExpression[property.name='webkit']",
      message: "Call the core through call()/listen() from @/lib/ipc.",
    },
    {
      selector: "MemberExpression[property.name='messageHandlers']",
      message: "Call the core through call()/listen() from @/lib/ipc.",
    },
    {
      selector: "MemberExpression[property.name='__korvane_dispatch']",
      message: "Events arrive through listen() from @/lib/ipc.",
    },
    {
      selector: "Literal[value=/^\\/(ipc\\/|events)/]",
      message: "The browser-mode endpoints belong to @/lib/ipc.",
    },
    {
      selector: "TemplateElement[value.raw=/^\\/(ipc\\/|events)/]",
      message: "The browser-mode endpoints belong to @/lib/ipc.",
    },
  ],
};

export default tseslint.config(
  { ignores: ["dist", "dist-cpp", "node_modules"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2023, globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
      ...rawTransport,
    },
  },
  {
    // ipc/transport.ts is the transport; tests stand in for the shell on the other side of it.
    files: ["src/lib/ipc/transport.ts", "src/**/*.test.{ts,tsx}"],
    rules: { "no-restricted-globals": "off", "no-restricted-syntax": "off" },
  },
  {
    // Components reach the core through the data layer (src/data): its reads share one cache
    // and are dropped when superseded, which a call made from a component would bypass.
    files: ["src/views/**/*.{ts,tsx}", "src/frame/**/*.tsx"],
    ignores: ["src/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          paths: [
            {
              name: "@/lib/ipc",
              importNames: ["call"],
              message: "Call the core through a family module in @/data.",
            },
            {
              name: "@/lib/ipc/commands",
              importNames: ["call"],
              message: "Call the core through a family module in @/data.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["**/*.{js,mjs}"],
    extends: [js.configs.recommended],
    languageOptions: { ecmaVersion: 2023, sourceType: "module", globals: globals.node },
  },
  {
    files: ["scripts/**/*.mjs", "vite.config.ts"],
    languageOptions: { globals: globals.node },
    rules: { "no-restricted-globals": "off", "no-restricted-syntax": "off" },
  },
  {
    // End-to-end tests run in node and hand functions to the page: both sets of globals.
    // They drive the transport from outside, as the shell does.
    files: ["e2e/**"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: { "no-restricted-globals": "off", "no-restricted-syntax": "off" },
  },
);
