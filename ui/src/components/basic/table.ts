// Image types outside the palette that have no drawing yet.
import { describeTable } from '../descriptor';

export const descriptors = describeTable('basic', {
  Image: { exempt: true },
  CustomImage: { exempt: true },
});
