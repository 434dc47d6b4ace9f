// Pipe types outside the palette that have no drawing yet.
import { describeTable } from '../descriptor';

export const descriptors = describeTable('pipes', {
  ConnectedPipe: {},
});
