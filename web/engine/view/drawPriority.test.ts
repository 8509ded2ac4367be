import { describe, expect, it } from 'vitest';
import { DrawPriority } from './drawPriority';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('foreground-first drawing', () => {
  it('holds background jobs while the foreground draws, then runs them one at a time, most urgent first', async () => {
    const p = new DrawPriority(20);
    const order: string[] = [];
    let running = 0;
    let maxRunning = 0;
    const job = (name: string) => async () => {
      running++;
      maxRunning = Math.max(maxRunning, running);
      order.push(name);
      await sleep(5);
      running--;
      return name;
    };
    let release!: () => void;
    const fg = p.foreground(() => new Promise<void>((r) => (release = r)));
    const jobs = [p.background(job('thumb'), { urgency: 2 }), p.background(job('ahead'), { urgency: 1 }), p.background(job('text'), { urgency: 0 })];
    await sleep(60);
    expect(order).toEqual([]); // the foreground is still drawing
    release();
    await fg;
    expect(await Promise.all(jobs)).toEqual(['thumb', 'ahead', 'text']);
    expect(order).toEqual(['text', 'ahead', 'thumb']);
    expect(maxRunning).toBe(1);
  });

  it('drops a job whose signal aborts before it starts, and every waiting job on close', async () => {
    const p = new DrawPriority(20);
    const controller = new AbortController();
    let ran = false;
    const aborted = p.background(async () => (ran = true), { signal: controller.signal });
    controller.abort();
    await expect(aborted).rejects.toMatchObject({ name: 'AbortError' });
    const waiting = p.background(async () => (ran = true));
    p.close();
    await expect(waiting).rejects.toMatchObject({ name: 'AbortError' });
    await sleep(40);
    expect(ran).toBe(false);
  });

  it('a failing job does not stop the ones after it', async () => {
    const p = new DrawPriority(1);
    const failing = p.background(async () => {
      throw new Error('broken page');
    });
    await expect(failing).rejects.toThrow('broken page');
    await expect(p.background(async () => 'next')).resolves.toBe('next');
  });

  it('tells when no foreground drawing runs: at once when idle, else when the last one ends', async () => {
    const p = new DrawPriority(20);
    await expect(p.whenIdle()).resolves.toBeUndefined();
    const releases: Array<() => void> = [];
    const a = p.foreground(() => new Promise<void>((r) => releases.push(r)));
    const b = p.foreground(() => new Promise<void>((r) => releases.push(r)));
    let idle = false;
    const waiting = p.whenIdle().then(() => (idle = true));
    const controller = new AbortController();
    const given = p.whenIdle(controller.signal);
    controller.abort();
    await expect(given).rejects.toMatchObject({ name: 'AbortError' });
    releases[0]();
    await a;
    await sleep(1);
    expect(idle).toBe(false);
    releases[1]();
    await b;
    await waiting;
    expect(idle).toBe(true);
  });
});
