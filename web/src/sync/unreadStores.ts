// The chat store's and the report replies' unread counts, which the frame shows as badges.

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
      for (const l of [...listeners]) l();
    },
  };
}

export const SyncCache = countStore();
export const reportUnreadStore = countStore();
