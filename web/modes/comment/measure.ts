/** Measurement labels: lengths and areas in real units from points, a unit and a drawing scale. */
import { pathLength, polygonArea } from '../../engine/annotations';
import { formatNumber, type Lang } from '../../shell/i18n';
import { UNITS_PER_INCH } from './catalog';

/**
 * "2.54 cm", "1 in²": the value in points (or square points) converted with the unit and the scale
 * (1 : scale), at most 2 fraction digits (1 from 100 up), Latin digits in either language.
 */
export function measureLabel(value: number, kind: 'length' | 'area', unit: string, scale: number, lang: Lang): string {
  const f = ((UNITS_PER_INCH[unit] ?? UNITS_PER_INCH.cm) * (scale > 0 ? scale : 1)) / 72;
  const converted = kind === 'area' ? value * f * f : value * f;
  const digits = Math.abs(converted) >= 100 ? 1 : 2;
  const number = formatNumber(converted, lang, { maximumFractionDigits: digits, minimumFractionDigits: 0 });
  return `${number} ${unit}${kind === 'area' ? '²' : ''}`;
}

/** The label of a measurement with these vertices. */
export function labelFor(mode: string, vertices: readonly number[], unit: string, scale: number, lang: Lang): string {
  return mode === 'area'
    ? measureLabel(polygonArea(vertices), 'area', unit, scale, lang)
    : measureLabel(pathLength(vertices), 'length', unit, scale, lang);
}
