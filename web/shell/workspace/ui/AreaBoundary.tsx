/** Keeps a failing component to its own area (Home, a document view, a pane, the inspector). */
import { Component, type ReactNode } from 'react';
import { t } from '../../i18n';

interface Props {
  /** The area's name in the page (data-area), for the log and for tests. */
  area: string;
  /** A change of this key (another tab, pane or mode) gives the area a fresh start. */
  resetKey?: string;
  children: ReactNode;
}

/**
 * An error thrown while an area renders shows a message and a way on in that area only; the rest
 * of the window keeps working, never an empty window.
 */
export class AreaBoundary extends Component<Props, { failed: boolean; key?: string }> {
  state: { failed: boolean; key?: string } = { failed: false, key: this.props.resetKey };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: { failed: boolean; key?: string }) {
    return props.resetKey !== state.key ? { failed: false, key: props.resetKey } : null;
  }

  componentDidCatch(error: unknown): void {
    console.error(`pagora: ${this.props.area} failed`, error);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="ws-empty ws-area-failed" role="alert" data-testid="area-failed" data-area={this.props.area}>
        <strong>{t('area.failed')}</strong>
        <span>{t('area.failedHint')}</span>
        <button type="button" className="ws-btn" onClick={() => this.setState({ failed: false })}>
          {t('area.retry')}
        </button>
      </div>
    );
  }
}
