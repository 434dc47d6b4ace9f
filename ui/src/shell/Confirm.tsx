// The question dialog lives with the dialog frame, where views reach it too.
export { useConfirm, type Confirm } from '../frame/Confirm';
