import type { CommitGraphRow } from "@/lib/types";
import {
  graphDrawingWidth,
  NODE_RADIUS,
  paintCommitRow,
  paintUncommittedRow,
  ROW_HEIGHT,
  type GreyLine,
  type RowPainter,
} from "./graphDraw";

// A row of a wide history holds dozens of lanes, and a wheel notch draws a whole screen of new
// rows. The lines of one colour go into one path, a handful of elements per row rather than
// one per lane, and the path text is written straight from the row: a shape object and a
// string per lane on every drawn row was most of what scrolling allocated, and its collection
// paused whole frames.

interface Node {
  cx: number;
  cy: number;
  color: string;
  hollow: boolean;
}

/** The full-height line of a lane, the most common piece by far: its text made once per x. */
const fullLines: string[] = [];

function fullLine(x: number): string {
  return (fullLines[x] ??= `M${x} 0L${x} ${ROW_HEIGHT}`);
}

/** Path text per colour, in the order the colours first appear, and the nodes. */
class PathPainter implements RowPainter {
  readonly strokes: Array<[color: string, d: string]> = [];
  readonly nodes: Node[] = [];

  private add(color: string, d: string) {
    for (const stroke of this.strokes) {
      if (stroke[0] === color) {
        stroke[1] += d;
        return;
      }
    }
    this.strokes.push([color, d]);
  }

  line(x1: number, y1: number, x2: number, y2: number, color: string) {
    const whole = x1 === x2 && y1 === 0 && y2 === ROW_HEIGHT && Number.isInteger(x1) && x1 >= 0;
    this.add(color, whole ? fullLine(x1) : `M${x1} ${y1}L${x2} ${y2}`);
  }

  curve(x1: number, y1: number, cx: number, cy: number, x2: number, y2: number, color: string) {
    this.add(color, `M${x1} ${y1}Q${cx} ${cy} ${x2} ${y2}`);
  }

  node(cx: number, cy: number, color: string, hollow: boolean) {
    this.nodes.push({ cx, cy, color, hollow });
  }
}

function Drawing({ paths, maxLane }: { paths: PathPainter; maxLane: number }) {
  return (
    <svg width={graphDrawingWidth(maxLane)} height={ROW_HEIGHT} className="block overflow-visible" aria-hidden>
      {paths.strokes.map(([color, d]) => (
        <path key={color} d={d} stroke={color} strokeWidth={2} fill="none" />
      ))}
      {paths.nodes.map((n, i) =>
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
  const paths = new PathPainter();
  paintCommitRow(row, grey, paths);
  return <Drawing paths={paths} maxLane={maxLane} />;
}

export function UncommittedGraphCell({ maxLane }: { maxLane: number }) {
  const paths = new PathPainter();
  paintUncommittedRow(paths);
  return <Drawing paths={paths} maxLane={maxLane} />;
}
