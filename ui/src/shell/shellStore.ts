// The frame store lives below the shell so that views can use it too.
export * from '../frame/shellStore';
