import { lazy, StrictMode, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { App } from "@/App";
import { bootWindow, windowKind } from "@/boot";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { applyTheme, storedOrSystemTheme } from "@/lib/theme";
import "@/index.css";

const MergeWindowRoot = lazy(() => import("@/views/merge/MergeWindowRoot"));

applyTheme(storedOrSystemTheme());
bootWindow();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary label="App">
        {windowKind(window.location.search) === "merge" ? (
          <Suspense
            fallback={
              <div className="flex h-full items-center justify-center text-xs text-muted-foreground">
                Loading merge editor…
              </div>
            }
          >
            <MergeWindowRoot />
          </Suspense>
        ) : (
          <App />
        )}
      </ErrorBoundary>
    </StrictMode>,
  );
}
