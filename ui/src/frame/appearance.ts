// The look every window takes at start: theme and font. Imported once by
// the entry so that windows without the application (the alarm window, the
// energy dashboard) follow them too.
import './font';
import './theme';
