// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { keepFocus } from "../../shared/dialogFocus";
import { pick, walk } from "../../test/closedSelect";
import RoomSelect from "./RoomSelect";

afterEach(cleanup);

const ROOMS = ["Extras", "Kitchen", "Videos"];

describe("a room choice", () => {
  it.each([
    ["Enter after walking files the room walked to", (el: HTMLSelectElement) => fireEvent.keyDown(el, { key: "Enter" }), ["Videos"]],
    ["leaving after walking files it too", (el: HTMLSelectElement) => fireEvent.blur(el), ["Videos"]],
    ["Escape after walking takes the choice back", (el: HTMLSelectElement) => fireEvent.keyDown(el, { key: "Escape" }), []],
  ])("%s; the walk itself files nothing", (_, end, filed) => {
    const chosen: string[] = [];
    render(<RoomSelect label="Move a to" placeholder="Move to..." choices={ROOMS} onChoose={(r) => chosen.push(r)} />);
    const el = screen.getByLabelText("Move a to") as HTMLSelectElement;
    el.focus();
    for (let i = 0; i < 3; i++) walk(el, "ArrowDown");
    expect(chosen).toEqual([]);
    expect(el.value).toBe("Videos");
    end(el);
    expect(chosen).toEqual(filed);
    expect(el.value).toBe("");
  });

  it.each([
    ["a mouse pick", (el: HTMLSelectElement) => pick(el, "Kitchen")],
    ["a pick in the list Space opened", (el: HTMLSelectElement) => pick(el, "Kitchen", "space")],
    ["a pick after an earlier walk was filed", (el: HTMLSelectElement) => {
      walk(el, "ArrowDown");
      fireEvent.keyDown(el, { key: "Enter" });
      pick(el, "Kitchen");
    }],
  ])("%s files at once", (_, act_) => {
    const chosen: string[] = [];
    render(<RoomSelect label="Move a to" placeholder="Move to..." choices={ROOMS} onChoose={(r) => chosen.push(r)} />);
    const el = screen.getByLabelText("Move a to") as HTMLSelectElement;
    act_(el);
    expect(chosen[chosen.length - 1]).toBe("Kitchen");
  });

  it("hands the focus to the next card's choice when the filed card goes away", async () => {
    function Pane() {
      const [cards, setCards] = useState(["a", "b", "c"]);
      return (
        <main data-pane="unsorted">
          {cards.map((c) => (
            <RoomSelect key={c} label={`Move ${c} to`} placeholder="Move to..." choices={ROOMS} onChoose={() => setCards((l) => l.filter((x) => x !== c))} />
          ))}
        </main>
      );
    }
    const stop = keepFocus(() => document.querySelector("main"));
    try {
      render(<Pane />);
      const b = screen.getByLabelText("Move b to") as HTMLSelectElement;
      b.focus();
      walk(b, "ArrowDown");
      fireEvent.keyDown(b, { key: "Enter" });
      await waitFor(() => expect(document.activeElement?.getAttribute("aria-label")).toBe("Move c to"));
      const c = document.activeElement as HTMLSelectElement;
      walk(c, "ArrowDown");
      fireEvent.keyDown(c, { key: "Enter" });
      // the last one hands back to the one before
      await waitFor(() => expect(document.activeElement?.getAttribute("aria-label")).toBe("Move a to"));
    } finally {
      stop();
    }
  });
});
