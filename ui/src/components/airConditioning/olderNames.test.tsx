import { describeOlderNames } from '../overview/testing/olderNames';

describeOlderNames([
  ['AHU3D', 'AHU', ['sts', 'val', 'alarm']],
  ['Valve3D', 'Valve', ['sts', 'val']],
]);
