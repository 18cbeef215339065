// @vitest-environment jsdom
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { handFocusOnLoss, keepFocus, useDialogFocus } from "./dialogFocus";

afterEach(cleanup);

function Dialog(p: { label: string; onClose?: () => void; busy?: boolean; children?: React.ReactNode }) {
  const ref = useDialogFocus({ onClose: p.onClose, busy: p.busy });
  return <div ref={ref} role="dialog" aria-label={p.label}>{p.children ?? <><button>One</button><input aria-label="Two" /><button>Three</button></>}</div>;
}

// A page with an opener behind and, optionally, a second dialog that the first one opens.
function Page(p: { busy?: boolean; inner?: boolean; body?: React.ReactNode }) {
  const [open, setOpen] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <div>
      <button onClick={() => setOpen(true)}>Open</button>
      <button>Behind</button>
      {open && (
        <Dialog label="Outer" onClose={() => setOpen(false)} busy={p.busy}>
          {p.body ?? <><button>One</button><button onClick={() => setInner(true)}>More</button><button>Three</button></>}
          {inner && p.inner && <Dialog label="Inner" onClose={() => setInner(false)}><button>Inner one</button><button>Inner two</button></Dialog>}
        </Dialog>
      )}
    </div>
  );
}

const key = (k: string, shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: k, shiftKey });
const focused = () => (document.activeElement as HTMLElement | null)?.textContent || document.activeElement?.getAttribute("aria-label");

function openFrom(name = "Open") {
  const opener = screen.getByText(name);
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

describe("dialog focus", () => {
  it("moves in, keeps Tab inside both ways, closes on Escape and gives the focus back", () => {
    render(<Page />);
    const opener = openFrom();
    expect(focused()).toBe("One");
    // At the last control Tab comes round to the first; before the browser moves it elsewhere.
    screen.getByText("Three").focus();
    const tab = fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(tab).toBe(false);
    expect(focused()).toBe("One");
    key("Tab", true);
    expect(focused()).toBe("Three");
    // In the middle too the dialog moves the focus, in the order it lists the controls.
    screen.getByText("More").focus();
    expect(fireEvent.keyDown(document.activeElement!, { key: "Tab" })).toBe(false);
    expect(focused()).toBe("Three");
    key("Tab", true);
    expect(focused()).toBe("More");
    // Shift+Tab as the GTK engine sends it: no key name, only the key's code
    fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(focused()).toBe("One");
    key("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("pulls a focus that left the dialog back in on Tab", () => {
    render(<Page />);
    openFrom();
    screen.getByText("Behind").focus();
    key("Tab");
    expect(focused()).toBe("One");
  });

  it.each([
    ["a control marked data-autofocus", <><button>One</button><button data-autofocus>Default</button></>, "Default"],
    ["a control with autoFocus", <><button>One</button><button autoFocus>Default</button></>, "Default"],
    ["the dialog itself when nothing inside takes the focus", <p>Only text</p>, null],
    ["past disabled and hidden controls", <><button disabled>Off</button><button hidden>Gone</button><input type="hidden" /><button>On</button></>, "On"],
  ])("starts on %s", (_what, body, expected) => {
    render(<Page body={body} />);
    const opener = openFrom();
    if (expected === null) expect(document.activeElement).toBe(screen.getByRole("dialog"));
    else expect(focused()).toBe(expected);
    // The opener still comes back, even where a child's autoFocus took the focus during the commit.
    key("Escape");
    expect(document.activeElement).toBe(opener);
  });

  it("keeps Tab on the dialog when it has no control", () => {
    render(<Page body={<p>Only text</p>} />);
    openFrom();
    expect(fireEvent.keyDown(document.activeElement!, { key: "Tab" })).toBe(false);
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
  });

  it("ignores Escape while busy and when a control inside took the key", () => {
    const { rerender } = render(<Page busy />);
    openFrom();
    key("Escape");
    expect(screen.getByRole("dialog")).toBeTruthy();
    rerender(<Page busy={false} />);
    const field = document.createElement("input");
    screen.getByRole("dialog").appendChild(field);
    field.addEventListener("keydown", (e) => e.preventDefault());
    field.focus();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
    screen.getByText("One").focus();
    key("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("lets only the newest of two open dialogs answer, then hands the focus down", () => {
    render(<Page inner />);
    openFrom();
    const more = screen.getByText("More");
    more.focus();
    fireEvent.click(more);
    expect(focused()).toBe("Inner one");
    screen.getByText("Inner two").focus();
    key("Tab");
    expect(focused()).toBe("Inner one");
    key("Escape");
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    expect(document.activeElement).toBe(more);
    key("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("does not call a dialog's Escape without a close", () => {
    const onKey = vi.fn();
    function Plain() {
      return <Dialog label="Plain" />;
    }
    render(<Plain />);
    document.addEventListener("keydown", onKey);
    key("Escape");
    document.removeEventListener("keydown", onKey);
    expect(onKey).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});

describe("dialog focus of a dialog that stays mounted", () => {
  function Kept() {
    const [open, setOpen] = useState(false);
    const ref = useDialogFocus({ open, onClose: () => setOpen(false) });
    return (
      <div>
        <button onClick={() => setOpen(true)}>Open</button>
        {open && <div ref={ref} role="dialog"><input aria-label="Name" autoFocus /><button>Save</button></div>}
      </div>
    );
  }

  it("takes and gives back the focus at each opening", () => {
    render(<Kept />);
    for (let i = 0; i < 2; i++) {
      const opener = openFrom();
      expect(focused()).toBe("Name");
      key("Tab", true);
      expect(focused()).toBe("Save");
      key("Escape");
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.activeElement).toBe(opener);
    }
  });
});

describe("a dialog whose Escape comes first", () => {
  it("answers Escape before the page's own capture handlers and passes it on to none", () => {
    const page = vi.fn();
    document.addEventListener("keydown", page, true);
    window.addEventListener("keydown", page);
    const onClose = vi.fn();
    function First() {
      const ref = useDialogFocus({ onClose, escapeFirst: true });
      return <div ref={ref} role="dialog"><button>Later</button></div>;
    }
    render(<First />);
    key("Escape");
    key("a");
    document.removeEventListener("keydown", page, true);
    window.removeEventListener("keydown", page);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(page.mock.calls.map((c) => (c[0] as KeyboardEvent).key)).toEqual(["a", "a"]);
  });
});

describe("a dialog that replaces another", () => {
  // The event window swaps itself for its notes editor and back.
  function Swap() {
    const [shown, setShown] = useState<"none" | "window" | "editor">("none");
    return (
      <div>
        <button onClick={() => setShown("window")}>Open</button>
        {shown === "window" && <Dialog label="Window" onClose={() => setShown("none")}><button onClick={() => setShown("editor")}>Edit</button></Dialog>}
        {shown === "editor" && <Dialog label="Editor" onClose={() => setShown("window")}><input aria-label="Notes" /></Dialog>}
      </div>
    );
  }

  it("gives the focus back to the first dialog's opener at the end", () => {
    render(<Swap />);
    const opener = openFrom();
    const edit = screen.getByText("Edit");
    fireEvent.click(edit);
    expect(focused()).toBe("Notes");
    key("Escape");
    expect(screen.getByRole("dialog").getAttribute("aria-label")).toBe("Window");
    expect(focused()).toBe("Edit");
    key("Escape");
    expect(document.activeElement).toBe(opener);
  });
});

describe("the focus keeper", () => {
  let stop = () => {};
  afterEach(() => stop());
  function Screen(p: { gone?: boolean; heading?: boolean; standIn?: boolean }) {
    return (
      <div>
        <button>Sidebar</button>
        <main data-testid="screen">
          {p.heading && <h2>Files</h2>}
          <button>First control</button>
          {!p.gone && <button ref={(el) => { if (el && p.standIn) handFocusOnLoss(el, () => screen.getByText("Stand-in")); }}>Doomed</button>}
          <button>Stand-in</button>
        </main>
      </div>
    );
  }
  // every check the keeper has queued, run on the fake clock
  const settle = () => act(async () => void (await vi.runAllTimersAsync()));

  it.each<[string, { gone?: boolean; heading?: boolean; standIn?: boolean }, string]>([
    ["removed, to the screen's heading", { gone: true, heading: true }, "Files"],
    ["removed, to the screen's first control without a heading", { gone: true }, "First control"],
    ["removed, to its named stand-in", { gone: true, heading: true, standIn: true }, "Stand-in"],
  ])("a focused control %s", async (_, change, to) => {
    stop = keepFocus(() => screen.getByTestId("screen"));
    const view = render(<Screen heading={change.heading} standIn={change.standIn} />);
    screen.getByText("Doomed").focus();
    view.rerender(<Screen {...change} />);
    // the keeper moves the focus after the removal: wait for it rather than for a fixed time
    await waitFor(() => expect(focused()).toBe(to));
  });

  it("scrolls the control the focus lands on into view: a screen opened in the scrolled place of the one before", async () => {
    const into = vi.fn(function (this: Element) {
      return this;
    });
    Element.prototype.scrollIntoView = into as unknown as Element["scrollIntoView"];
    onTestFinished(() => void delete (Element.prototype as Partial<Element>).scrollIntoView);
    stop = keepFocus(() => screen.getByTestId("screen"));
    for (const change of [{ gone: true, heading: true }, { gone: true }, { gone: true, heading: true, standIn: true }]) {
      into.mockClear();
      const view = render(<Screen heading={change.heading} standIn={change.standIn} />);
      screen.getByText("Doomed").focus();
      view.rerender(<Screen {...change} />);
      await waitFor(() => expect(into).toHaveBeenCalled());
      expect(into.mock.contexts.at(-1)).toBe(document.activeElement);
      expect(into.mock.calls.at(-1)).toEqual([{ block: "nearest" }]);
      view.unmount();
    }
  });

  it("keeps a focus lost in a region of the screen in that region: its heading, else its first control", async () => {
    function Panes(p: { gone: number; headed: boolean[] }) {
      return (
        <main data-testid="screen">
          <h2>Upload</h2>
          {p.headed.map((headed, i) => (
            <section key={i} data-focus-region>
              {headed && <h3>{`Pane ${i}`}</h3>}
              <button>{`First of ${i}`}</button>
              {p.gone !== i && <button>{`Row of ${i}`}</button>}
            </section>
          ))}
        </main>
      );
    }
    stop = keepFocus(() => screen.getByTestId("screen"));
    for (const headed of [[true, true], [false, true], [true, false, true], [false, false, false]]) {
      for (let i = 0; i < headed.length; i++) {
        const view = render(<Panes gone={-1} headed={headed} />);
        screen.getByText(`Row of ${i}`).focus();
        view.rerender(<Panes gone={i} headed={headed} />);
        await waitFor(() => expect(focused()).toBe(headed[i] ? `Pane ${i}` : `First of ${i}`));
        view.unmount();
      }
    }
  });

  it.each([
    // [the engine blurs the control it disables, the user leaves it afterwards, where the focus ends]
    [true, false, "Refresh"],
    [false, true, null],
    [true, true, null],
  ])("a control disabled for a moment (blurred: %s, then left: %s) ends with the focus on %s", async (blurred, left, want) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    onTestFinished(() => void vi.useRealTimers());
    stop = keepFocus(() => screen.getByTestId("screen"));
    function Pane(p: { busy: boolean }) {
      return <main data-testid="screen"><h2>Files</h2><section data-focus-region><h3>Server</h3><button disabled={p.busy}>Refresh</button></section></main>;
    }
    const view = render(<Pane busy={false} />);
    const refresh = screen.getByText("Refresh");
    refresh.focus();
    view.rerender(<Pane busy />);
    if (blurred) refresh.blur();
    view.rerender(<Pane busy={false} />);
    if (blurred) await settle();
    if (left) {
      (document.activeElement as HTMLElement).blur();
      await settle();
    }
    expect(want === null ? document.activeElement : focused()).toBe(want === null ? document.body : want);
  });

  it("leaves a focus the user took off a control that is still there, and goes into an open dialog first", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    onTestFinished(() => void vi.useRealTimers());
    stop = keepFocus(() => screen.getByTestId("screen"));
    const view = render(<Screen heading />);
    screen.getByText("Doomed").focus();
    (document.activeElement as HTMLElement).blur();
    await settle();
    expect(document.activeElement).toBe(document.body);
    view.unmount();
    function WithDialog(p: { gone?: boolean }) {
      return <><Screen heading gone={p.gone} /><Dialog label="Open one"><button>In the dialog</button></Dialog></>;
    }
    const again = render(<WithDialog />);
    screen.getByText("Doomed").focus();
    again.rerender(<WithDialog gone />);
    await settle();
    expect(focused()).toBe("In the dialog");
  });
});
