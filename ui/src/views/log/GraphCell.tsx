import type { CommitGraphRow } from "@/lib/types";
import { CUT_FADE_WIDTH, drawingWidth, lineLimit, nodeLimit, type GraphColumn } from "./graphColumn";
import {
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

/**
 * Path text per colour, in the order the colours first appear, and the nodes. In a cut column
 * the pieces wholly past the edge are left out (a wide row would otherwise write hundreds of
 * hidden lanes on every scrolled frame), and a node past the edge becomes the edge marker.
 */
class PathPainter implements RowPainter {
  readonly strokes: Array<[color: string, d: string]> = [];
  readonly nodes: Node[] = [];
  /** The colour of a commit whose node lies past the cut, if any. */
  edge: string | null = null;

  constructor(
    private readonly lineEdge = Infinity,
    private readonly nodeEdge = Infinity,
  ) {}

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
    if (x1 > this.lineEdge && x2 > this.lineEdge) return;
    const whole = x1 === x2 && y1 === 0 && y2 === ROW_HEIGHT && Number.isInteger(x1) && x1 >= 0;
    this.add(color, whole ? fullLine(x1) : `M${x1} ${y1}L${x2} ${y2}`);
  }

  curve(x1: number, y1: number, cx: number, cy: number, x2: number, y2: number, color: string) {
    if (x1 > this.lineEdge && cx > this.lineEdge && x2 > this.lineEdge) return;
    this.add(color, `M${x1} ${y1}Q${cx} ${cy} ${x2} ${y2}`);
  }

  node(cx: number, cy: number, color: string, hollow: boolean) {
    if (cx > this.nodeEdge) {
      this.edge = color;
      return;
    }
    this.nodes.push({ cx, cy, color, hollow });
  }
}

// The cut edge fades the lines out whatever the row's background (selected, hovered).
const FADE_MASK = `linear-gradient(to right, #000 calc(100% - ${CUT_FADE_WIDTH}px), transparent)`;
const fadeStyle = { maskImage: FADE_MASK, WebkitMaskImage: FADE_MASK };

function Drawing({ paths, width, cut }: { paths: PathPainter; width: number; cut: boolean }) {
  return (
    <>
      <svg width={width} height={ROW_HEIGHT} className={cut ? "block overflow-hidden" : "block overflow-visible"}
        style={cut ? fadeStyle : undefined}
        aria-hidden>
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
      {paths.edge !== null && <EdgeMarker width={width} color={paths.edge} />}
    </>
  );
}

/** A commit in a lane past the cut: an arrowhead at the edge in its lane's colour. */
function EdgeMarker({ width, color }: { width: number; color: string }) {
  const mid = ROW_HEIGHT / 2;
  const tip = width - 2;
  return (
    <svg width={width} height={ROW_HEIGHT} className="pointer-events-none absolute top-0 left-0" data-cut-commit aria-hidden>
      <path
        d={`M${tip - 7} ${mid - 5}L${tip} ${mid}L${tip - 7} ${mid + 5}Z`}
        fill={color}
        stroke="var(--color-background)"
        strokeWidth={1}
      />
    </svg>
  );
}

export function CommitGraphCell({
  row,
  maxLane,
  column,
  grey,
}: {
  row: CommitGraphRow;
  maxLane: number;
  column: GraphColumn;
  grey: GreyLine;
}) {
  const paths = new PathPainter(lineLimit(column), nodeLimit(column));
  paintCommitRow(row, grey, paths);
  return <Drawing paths={paths} width={drawingWidth(maxLane, column.width)} cut={column.cut} />;
}

export function UncommittedGraphCell({ maxLane, column }: { maxLane: number; column: GraphColumn }) {
  const paths = new PathPainter();
  paintUncommittedRow(paths);
  return <Drawing paths={paths} width={drawingWidth(maxLane, column.width)} cut={column.cut} />;
}
