// "펌프설비": a pump picture name kept for pages that hold it, without a drawing of its own.
import { describeTable } from '../descriptor';

export const descriptors = describeTable('pumps', {
  PumpSub: { exempt: true },
});
