import type { CommitGraphRow } from "@/lib/types";
import {
  commitRowShapes,
  graphDrawingWidth,
  NODE_RADIUS,
  ROW_HEIGHT,
  uncommittedRowShapes,
  type GreyLine,
  type Shape,
} from "./graphDraw";

function ShapeView({ shape }: { shape: Shape }) {
  switch (shape.kind) {
    case "line":
      return <line x1={shape.x1} y1={shape.y1} x2={shape.x2} y2={shape.y2} stroke={shape.color} strokeWidth={2} />;
    case "curve":
      return <path d={shape.d} stroke={shape.color} strokeWidth={2} fill="none" />;
    case "node":
      return shape.hollow ? (
        <circle cx={shape.cx} cy={shape.cy} r={NODE_RADIUS} fill="none" stroke={shape.color} strokeWidth={2} />
      ) : (
        <circle cx={shape.cx} cy={shape.cy} r={NODE_RADIUS} fill={shape.color} stroke="var(--color-background)" strokeWidth={2} />
      );
  }
}

function Drawing({ shapes, maxLane }: { shapes: Shape[]; maxLane: number }) {
  return (
    <svg width={graphDrawingWidth(maxLane)} height={ROW_HEIGHT} className="block shrink-0 overflow-visible" aria-hidden>
      {shapes.map((s, i) => (
        <ShapeView key={i} shape={s} />
      ))}
    </svg>
  );
}

export function CommitGraphCell({ row, maxLane, grey }: { row: CommitGraphRow; maxLane: number; grey: GreyLine }) {
  return <Drawing shapes={commitRowShapes(row, grey)} maxLane={maxLane} />;
}

export function UncommittedGraphCell({ maxLane }: { maxLane: number }) {
  return <Drawing shapes={uncommittedRowShapes()} maxLane={maxLane} />;
}
