// The one panel behind every table entry that a later release builds.
import { NotBuilt } from '../frame/DialogFrame';
import type { ViewProps } from './viewTable';

export function NotBuiltView(props: ViewProps) {
  return <NotBuilt name={props.title} />;
}
