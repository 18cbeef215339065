// The chat store's and the report replies' unread counts, which the frame shows as badges.
export { reportUnreadStore } from "./reports/reportUnreadStore";

type Listener = () => void;

function countStore() {
  const listeners = new Set<Listener>();
  return {
    unreadCount: 0,
    userEmail: "",
    subscribe(l: Listener): () => void {
      listeners.add(l);
      return () => {
        listeners.delete(l);
      };
    },
    setUnread(n: number) {
      this.unreadCount = n;
      this.notify();
    },
    notify() {
      for (const l of [...listeners]) l();
    },
  };
}

// The chat counts live at the notification service's chat side, which is not wired here yet: a
// refresh keeps the current count and tells the listeners.
export const SyncCache = Object.assign(countStore(), {
  refreshUnreadCount(this: { notify(): void }) {
    this.notify();
  },
});
