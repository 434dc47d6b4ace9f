// Entry of the desktop bridge for the rest of the pages.
export { invoke, invokeQuiet, listen, emit, isDesktop, windowLabel, DesktopUnavailable } from './bridge';
export { commandName, namedArgs } from './commands';
