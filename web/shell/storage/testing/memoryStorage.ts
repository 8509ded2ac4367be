/** A `Storage` held in memory, optionally refusing reads or writes, for unit tests. */
export class MemoryStorage implements Storage {
  private data = new Map<string, string>();
  failReads = false;
  failWrites = false;
  /** Largest value accepted, in characters. */
  quota = Infinity;

  get length(): number {
    return this.data.size;
  }
  key(index: number): string | null {
    return [...this.data.keys()][index] ?? null;
  }
  getItem(key: string): string | null {
    if (this.failReads) throw new DOMException('denied', 'SecurityError');
    return this.data.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.failWrites || String(value).length > this.quota) throw new DOMException('full', 'QuotaExceededError');
    this.data.set(key, String(value));
  }
  removeItem(key: string): void {
    if (this.failWrites) throw new DOMException('denied', 'SecurityError');
    this.data.delete(key);
  }
  clear(): void {
    this.data.clear();
  }
}
