/**
 * The progress strip of a processing dialog: nothing while idle; the failure as a red alert line;
 * while running, the label, the percentage when the total is known, a bar (indeterminate when it
 * is not) and "Cancel".
 */
import { useT } from '../i18n';
import { useJobState, type JobRunner } from './runner';
import './jobs.css';

export function percentOf(done: number, total: number): number | null {
  return total > 0 ? Math.min(100, Math.round((done / total) * 100)) : null;
}

export function JobProgress({ runner }: { runner: JobRunner }) {
  const t = useT();
  const state = useJobState(runner);
  if (!state.running) {
    if (!state.error) return null;
    return (
      <div className="job-error" role="alert" data-testid="job-error">
        {state.error}
      </div>
    );
  }
  const percent = percentOf(state.done, state.total);
  return (
    <div className="job-progress" data-testid="job-progress">
      <div className="job-progress-line">
        <span className="job-progress-label" role="status">
          {state.label ?? t('jobs.working')}
        </span>
        {percent !== null && (
          <span className="job-progress-percent" data-testid="job-percent">
            {percent}%
          </span>
        )}
        <button type="button" className="ws-btn job-progress-cancel" onClick={() => runner.cancel()}>
          {t('jobs.cancel')}
        </button>
      </div>
      <div
        className={`job-progress-bar${percent === null ? ' is-indeterminate' : ''}`}
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
      >
        <span style={percent === null ? undefined : { inlineSize: `${percent}%` }} />
      </div>
    </div>
  );
}
