// One row or card that fails to draw shows a small line in its place; the rest of the screen,
// and the window, go on.
import { Component, type ReactNode } from "react";

interface Props {
  children: ReactNode;
  // what the line calls the row: "message", "report", …
  what: string;
}

export default class RowBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error(`A ${this.props.what} could not be shown:`, error instanceof Error ? error.message : String(error));
  }

  render() {
    if (this.state.failed)
      return <div className="row-failed" role="note" style={{ fontSize: 12, opacity: 0.7, padding: "4px 8px" }}>{`This ${this.props.what} couldn't be shown.`}</div>;
    return this.props.children;
  }
}
