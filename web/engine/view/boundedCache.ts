/**
 * A least-recently-used cache of promised values with a byte cap. A value counts once it has
 * resolved (its size is measured then); pending values count nothing and are never evicted, so two
 * callers asking for the same thing still share one request. Failed values leave the cache, so
 * they can be asked for again. `onEvict` lets the owner free what a value holds beyond memory the
 * garbage collector reclaims (a page's drawing resources in the rendering library).
 */
export interface BoundedCacheOptions<V> {
  /** Bytes the settled values may hold together; the least recently used go first beyond it. */
  maxBytes: number;
  /** Values kept at most, whatever their size (0: no limit). */
  maxEntries?: number;
  /** Estimated bytes of a resolved value. */
  sizeOf: (value: V) => number;
  onEvict?: (value: V) => void;
}

interface Slot<V> {
  promise: Promise<V>;
  /** Measured size once resolved; undefined while pending. */
  bytes?: number;
  value?: V;
}

export class BoundedCache<K, V> {
  // A Map iterates in insertion order: re-inserting on use keeps the least recent first.
  private readonly slots = new Map<K, Slot<V>>();
  private total = 0;
  private readonly options: BoundedCacheOptions<V>;

  constructor(options: BoundedCacheOptions<V>) {
    this.options = options;
  }

  get(key: K): Promise<V> | undefined {
    const slot = this.slots.get(key);
    if (!slot) return undefined;
    this.slots.delete(key);
    this.slots.set(key, slot);
    return slot.promise;
  }

  /** The value when it has resolved, without counting as a use. */
  peek(key: K): V | undefined {
    return this.slots.get(key)?.value;
  }

  has(key: K): boolean {
    return this.slots.has(key);
  }

  /** The cached promise for `key`, or the one `create` makes (then kept). */
  obtain(key: K, create: () => Promise<V>): Promise<V> {
    return this.get(key) ?? this.set(key, create());
  }

  set(key: K, promise: Promise<V>): Promise<V> {
    this.delete(key);
    const slot: Slot<V> = { promise };
    this.slots.set(key, slot);
    promise.then(
      (value) => {
        if (this.slots.get(key) !== slot) return;
        slot.value = value;
        slot.bytes = Math.max(0, this.options.sizeOf(value));
        this.total += slot.bytes;
        this.trim();
      },
      () => {
        if (this.slots.get(key) === slot) this.slots.delete(key);
      },
    );
    return promise;
  }

  delete(key: K): void {
    const slot = this.slots.get(key);
    if (!slot) return;
    this.slots.delete(key);
    this.drop(slot);
  }

  /** Bytes held by the settled values. */
  get bytes(): number {
    return this.total;
  }

  get size(): number {
    return this.slots.size;
  }

  /** Drops every value (pending ones too: their callers keep their promises). */
  clear(): void {
    const all = [...this.slots.values()];
    this.slots.clear();
    for (const slot of all) this.drop(slot);
  }

  /** Drops the least recently used settled values until the cache is within `maxBytes` (and `maxEntries`). */
  trim(maxBytes = this.options.maxBytes): void {
    const maxEntries = this.options.maxEntries ?? 0;
    for (const [key, slot] of this.slots) {
      const overEntries = maxEntries > 0 && this.slots.size > maxEntries;
      if (this.total <= maxBytes && !overEntries) return;
      if (slot.bytes === undefined) continue;
      this.slots.delete(key);
      this.drop(slot);
    }
  }

  private drop(slot: Slot<V>): void {
    if (slot.bytes === undefined) return;
    this.total -= slot.bytes;
    slot.bytes = undefined;
    const value = slot.value;
    slot.value = undefined;
    if (value !== undefined) this.options.onEvict?.(value);
  }
}
