import { useEffect, useId, useRef, type KeyboardEvent } from 'react';
import { tDocument, useLanguage, useT } from '../i18n';
import { parseRanges, resolvePageChoice, type PageChoice } from './pageRanges';
import './pageRangeControl.css';

export interface PageRangeValue {
  choice: PageChoice;
  text: string;
}

export interface PageRangeControlProps {
  value: PageRangeValue;
  onChange: (value: PageRangeValue) => void;
  pageCount: number;
  /** 1-based current page of the tab. */
  currentPage: number;
  disabled?: boolean;
}

const CHOICES: PageChoice[] = ['all', 'current', 'custom'];

/** True when the custom text is not blank and does not parse (a blank field is not an error). */
export function isRangeTextInvalid(text: string, pageCount: number): boolean {
  return text.trim() !== '' && parseRanges(text, pageCount) === null;
}

/** The page set (0-based) a control value stands for, or null while the custom text does not parse. */
export function pagesOfChoice(value: PageRangeValue, pageCount: number, currentPage: number): number[] | null {
  return resolvePageChoice(value.choice, value.text, pageCount, currentPage);
}

/** The message shown when a page-range argument does not parse (the copilot uses it). */
export function invalidRangeMessage(text: string, pageCount: number): string {
  return tDocument('range.invalid', { text, n: pageCount });
}

/**
 * "Pages" row of the processing dialogs: All, Current ({n}) and Custom with its range field.
 * The dialog disables its action while `pagesOfChoice` gives null.
 */
export function PageRangeControl({ value, onChange, pageCount, currentPage, disabled }: PageRangeControlProps) {
  const t = useT();
  const rtl = useLanguage() === 'ar';
  const labelId = useId();
  const field = useRef<HTMLInputElement>(null);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const shownPage = Math.min(Math.max(Math.round(currentPage) || 1, 1), Math.max(pageCount, 1));
  const invalid = value.choice === 'custom' && isRangeTextInvalid(value.text, pageCount);
  const wasCustom = useRef(value.choice === 'custom');

  useEffect(() => {
    // Focus the field when Custom is chosen, not when a dialog opens with it already chosen.
    if (value.choice === 'custom' && !wasCustom.current) field.current?.focus();
    wasCustom.current = value.choice === 'custom';
  }, [value.choice]);

  const choose = (choice: PageChoice) => {
    if (choice !== value.choice) onChange({ ...value, choice });
  };

  // Arrow keys move between the choices like a radio group, following the writing direction.
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
    const backward = rtl ? 'ArrowRight' : 'ArrowLeft';
    let next = -1;
    if (event.key === forward || event.key === 'ArrowDown') next = (index + 1) % CHOICES.length;
    else if (event.key === backward || event.key === 'ArrowUp') next = (index + CHOICES.length - 1) % CHOICES.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = CHOICES.length - 1;
    if (next < 0) return;
    event.preventDefault();
    choose(CHOICES[next]);
    buttons.current[next]?.focus();
  };

  const labels: Record<PageChoice, string> = {
    all: t('range.all'),
    current: t('range.current', { n: shownPage }),
    custom: t('range.custom'),
  };

  return (
    <div className="pg-range" data-testid="page-range">
      <span className="pg-range-label" id={labelId}>
        {t('range.pages')}
      </span>
      <div className="pg-range-body">
        <div className="pg-range-segments" role="radiogroup" aria-labelledby={labelId}>
          {CHOICES.map((choice, index) => (
            <button
              key={choice}
              ref={(el) => {
                buttons.current[index] = el;
              }}
              type="button"
              role="radio"
              aria-checked={value.choice === choice}
              tabIndex={value.choice === choice ? 0 : -1}
              disabled={disabled}
              className="pg-range-segment"
              data-choice={choice}
              onClick={() => choose(choice)}
              onKeyDown={(e) => onKeyDown(e, index)}
            >
              {labels[choice]}
            </button>
          ))}
        </div>
        {value.choice === 'custom' && (
          <input
            ref={field}
            className="pg-range-field"
            type="text"
            inputMode="numeric"
            dir="ltr"
            spellCheck={false}
            autoComplete="off"
            aria-labelledby={labelId}
            aria-invalid={invalid}
            placeholder={t('range.placeholder')}
            value={value.text}
            disabled={disabled}
            onChange={(e) => onChange({ ...value, text: e.target.value })}
          />
        )}
      </div>
    </div>
  );
}
