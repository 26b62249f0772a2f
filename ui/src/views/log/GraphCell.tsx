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

// A row of a wide history holds dozens of lanes. Scrolling draws whole screens of new rows, so
// the lines of one colour go into one path: a handful of elements per row, not one per lane.

interface Paths {
  strokes: Array<[color: string, d: string]>;
  nodes: Array<Extract<Shape, { kind: "node" }>>;
}

function toPaths(shapes: Shape[]): Paths {
  const byColor = new Map<string, string>();
  const nodes: Paths["nodes"] = [];
  for (const s of shapes) {
    if (s.kind === "node") {
      nodes.push(s);
      continue;
    }
    const d =
      s.kind === "line" ? `M${s.x1} ${s.y1}L${s.x2} ${s.y2}` : `M${s.x1} ${s.y1}Q${s.cx} ${s.cy} ${s.x2} ${s.y2}`;
    byColor.set(s.color, (byColor.get(s.color) ?? "") + d);
  }
  return { strokes: [...byColor], nodes };
}

function Drawing({ shapes, maxLane }: { shapes: Shape[]; maxLane: number }) {
  const { strokes, nodes } = toPaths(shapes);
  return (
    <svg width={graphDrawingWidth(maxLane)} height={ROW_HEIGHT} className="block overflow-visible" aria-hidden>
      {strokes.map(([color, d]) => (
        <path key={color} d={d} stroke={color} strokeWidth={2} fill="none" />
      ))}
      {nodes.map((n, i) =>
        n.hollow ? (
          <circle key={i} cx={n.cx} cy={n.cy} r={NODE_RADIUS} fill="none" stroke={n.color} strokeWidth={2} />
        ) : (
          <circle key={i} cx={n.cx} cy={n.cy} r={NODE_RADIUS} fill={n.color} stroke="var(--color-background)" strokeWidth={2} />
        ),
      )}
    </svg>
  );
}

export function CommitGraphCell({ row, maxLane, grey }: { row: CommitGraphRow; maxLane: number; grey: GreyLine }) {
  return <Drawing shapes={commitRowShapes(row, grey)} maxLane={maxLane} />;
}

export function UncommittedGraphCell({ maxLane }: { maxLane: number }) {
  return <Drawing shapes={uncommittedRowShapes()} maxLane={maxLane} />;
}
