import { Component, type ErrorInfo, type ReactNode } from 'react';
import { Button } from '../components/Button';
import { reloadDocument } from '../lib/pageReload';
import { trackError } from '../lib/trackError';
import './ErrorBoundary.css';

interface Props {
  children: ReactNode;
}

interface State {
  error: Error | null;
}

/** Around the whole frame: a page that throws while rendering is replaced by a way out. */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('[ErrorBoundary] Caught error:', error);
    console.error('[ErrorBoundary] Component stack:', info.componentStack);
    trackError(error, { boundary: 'ErrorBoundary', componentStack: info.componentStack });
  }

  handleReset = () => this.setState({ error: null });

  handleReload = () => reloadDocument();

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="error-boundary" role="alert">
        <h1 className="error-boundary__title">出错了</h1>
        <p className="error-boundary__text">应用遇到了意外错误，请尝试刷新页面或重置状态。</p>
        <pre className="error-boundary__message">{error.message}</pre>
        <div className="error-boundary__actions">
          <Button variant="secondary" onClick={this.handleReset}>
            重置状态
          </Button>
          <Button onClick={this.handleReload}>刷新页面</Button>
        </div>
      </div>
    );
  }
}

/** The sticky window's own boundary: a small note-coloured panel that offers a reload. */
export class StickyErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    trackError(error, { boundary: 'StickyErrorBoundary', componentStack: info.componentStack });
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="sticky-error" role="alert">
        <p>便签加载失败，点击重试</p>
        <Button size="sm" variant="secondary" onClick={reloadDocument}>
          刷新
        </Button>
      </div>
    );
  }
}
