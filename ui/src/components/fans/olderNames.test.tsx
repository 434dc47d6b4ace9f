import { describeOlderNames } from '../overview/testing/olderNames';

describeOlderNames([['Fan3D', 'Fan', ['sts', 'val', 'alarm']]]);
