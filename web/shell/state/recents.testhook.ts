/** End-to-end hook for the recent-files list: adding an entry and reading its preview back. */
import { useAppStore } from './store';

export function install(target: Record<string, unknown>): void {
  target.recents = {
    add: (id: string) => useAppStore.getState().addRecent({ id, name: `${id}.pdf`, size: 1 }),
    get(id: string) {
      const r = useAppStore.getState().recents.find((x) => x.id === id);
      return r ? { thumb: r.thumb ? r.thumb.slice(0, 23) : null, pageCount: r.pageCount ?? null } : null;
    },
  };
}
