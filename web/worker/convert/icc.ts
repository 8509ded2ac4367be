/**
 * The small sRGB colour profile PDF/A output intents carry: a version 2 display profile with the
 * sRGB primaries adapted to D50 and a single gamma curve of 563/256 (≈ 2.2) for all three channels.
 */

const fixed = (v: number) => Math.round(v * 65536);
const ascii = (out: Uint8Array, at: number, text: string) => {
  for (let i = 0; i < text.length; i++) out[at + i] = text.charCodeAt(i);
};

const DESCRIPTION = 'sRGB IEC61966-2.1 (pagora)';
/** 24 characters: anyone may use the profile. */
const NOTICE = 'No copyright, use freely';

const D50: [number, number, number] = [0.9642, 1.0, 0.8249];
const RED: [number, number, number] = [0.4361, 0.2225, 0.0139];
const GREEN: [number, number, number] = [0.3851, 0.7169, 0.0971];
const BLUE: [number, number, number] = [0.1431, 0.0606, 0.7141];
const GAMMA = 563;

const align4 = (n: number) => (n + 3) & ~3;

function xyzTag(xyz: readonly number[]): Uint8Array {
  const out = new Uint8Array(20);
  const v = new DataView(out.buffer);
  ascii(out, 0, 'XYZ ');
  xyz.forEach((c, i) => v.setInt32(8 + i * 4, fixed(c)));
  return out;
}

function descTag(): Uint8Array {
  // textDescriptionType: ASCII part, empty Unicode and ScriptCode parts (117 bytes in all).
  const out = new Uint8Array(117);
  const v = new DataView(out.buffer);
  ascii(out, 0, 'desc');
  v.setUint32(8, DESCRIPTION.length + 1);
  ascii(out, 12, DESCRIPTION);
  return out;
}

function textTag(): Uint8Array {
  const out = new Uint8Array(8 + NOTICE.length + 1);
  ascii(out, 0, 'text');
  ascii(out, 8, NOTICE);
  return out;
}

function curveTag(): Uint8Array {
  const out = new Uint8Array(14);
  const v = new DataView(out.buffer);
  ascii(out, 0, 'curv');
  v.setUint32(8, 1);
  v.setUint16(12, GAMMA);
  return out;
}

/** The profile's bytes. */
export function srgbProfile(): Uint8Array {
  const curve = curveTag();
  const elements: [string[], Uint8Array][] = [
    [['desc'], descTag()],
    [['cprt'], textTag()],
    [['wtpt'], xyzTag(D50)],
    [['rXYZ'], xyzTag(RED)],
    [['gXYZ'], xyzTag(GREEN)],
    [['bXYZ'], xyzTag(BLUE)],
    // The three curves are the same: one element, three tags.
    [['rTRC', 'gTRC', 'bTRC'], curve],
  ];
  const tags = elements.reduce((n, [sigs]) => n + sigs.length, 0);
  let at = 128 + 4 + tags * 12;
  const placed = elements.map(([sigs, data]) => {
    at = align4(at);
    const offset = at;
    at += data.length;
    return { sigs, data, offset };
  });
  const size = align4(at);
  const out = new Uint8Array(size);
  const v = new DataView(out.buffer);
  v.setUint32(0, size);
  v.setUint32(8, 0x02100000);
  ascii(out, 12, 'mntr');
  ascii(out, 16, 'RGB ');
  ascii(out, 20, 'XYZ ');
  [2026, 1, 1, 0, 0, 0].forEach((n, i) => v.setUint16(24 + i * 2, n));
  ascii(out, 36, 'acsp');
  D50.forEach((c, i) => v.setInt32(68 + i * 4, fixed(c)));
  v.setUint32(128, tags);
  let entry = 132;
  for (const { sigs, data, offset } of placed) {
    for (const sig of sigs) {
      ascii(out, entry, sig);
      v.setUint32(entry + 4, offset);
      v.setUint32(entry + 8, data.length);
      entry += 12;
    }
    out.set(data, offset);
  }
  return out;
}
