// The drawing rows of the commit graph and the commits beside them, as the log view uses them.

export interface GraphSegment {
  fromLane: number;
  toLane: number;
  color: number;
}

export interface CommitGraphRow {
  lane: number;
  color: number;
  /** Joins into the node, then lines passing through, then lines out to further parents. */
  segments: GraphSegment[];
  /** The larger of `lane` and the highest lane still open below the row. */
  maxLane: number;
  hasLineAbove: boolean;
  hasLineBelow: boolean;
}

/** A row of the log. `date` is in milliseconds since the epoch. */
export interface LogCommit {
  hash: string;
  shortHash: string;
  parents: string[];
  message: string;
  author: string;
  date: number;
  refs: string[];
  isStash: boolean;
}

/** What the layout needs of a commit: its hash and the parents it hangs from. */
export interface GraphInput {
  hash: string;
  parents: readonly string[];
}
