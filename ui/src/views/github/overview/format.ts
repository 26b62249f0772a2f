// Number and size forms of the overview and billing.

export function compactCount(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}k`;
  return String(n);
}

export function repoSize(sizeKb: number): string {
  const bytes = sizeKb * 1024;
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 * 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
  return `${(bytes / (1024 * 1024 * 1024)).toFixed(2)} GB`;
}

export function minutes(m: number): string {
  if (m < 60) return `${Math.round(m)}m`;
  const h = Math.floor(m / 60);
  const rest = Math.round(m - h * 60);
  return rest === 0 ? `${h}h` : `${h}h ${rest}m`;
}

export function money(n: number): string {
  return `$${(Number.isFinite(n) ? n : 0).toFixed(2)}`;
}

/** Bar colour class by percentage used. */
export function usageColour(percent: number): string {
  if (percent > 90) return "bg-red-500";
  if (percent > 70) return "bg-amber-500";
  return "bg-green-500";
}

export function barWidth(percent: number): string {
  return `${Math.max(0, Math.min(100, percent))}%`;
}

const LANGUAGE_COLOURS: Record<string, string> = {
  TypeScript: "bg-blue-500",
  JavaScript: "bg-yellow-400",
  Rust: "bg-orange-700",
  Python: "bg-sky-400",
  Go: "bg-cyan-500",
  Java: "bg-red-500",
  "C++": "bg-pink-500",
  C: "bg-gray-500",
  Ruby: "bg-red-800",
  Swift: "bg-orange-500",
  Kotlin: "bg-purple-500",
  PHP: "bg-indigo-500",
  Shell: "bg-green-500",
  HTML: "bg-orange-300",
  CSS: "bg-purple-300",
  SCSS: "bg-pink-300",
  Vue: "bg-emerald-500",
  Svelte: "bg-orange-500",
  Dart: "bg-teal-500",
};

export function languageColour(name: string): string {
  return LANGUAGE_COLOURS[name] ?? "bg-zinc-500";
}

/** The six largest languages with their share of all bytes. */
export function topLanguages(languages: Record<string, number>): { name: string; percent: number }[] {
  const entries = Object.entries(languages).filter(([, b]) => typeof b === "number" && b > 0);
  const total = entries.reduce((sum, [, b]) => sum + b, 0);
  if (total === 0) return [];
  return entries
    .sort((a, b) => b[1] - a[1])
    .slice(0, 6)
    .map(([name, b]) => ({ name, percent: (b / total) * 100 }));
}
