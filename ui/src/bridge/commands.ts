// The desktop command names the pages call and how their positional
// arguments map to the named arguments the desktop program reads.

/** "read-project-file" -> "read_project_file"; snake-case names pass unchanged. */
export function commandName(name: string): string {
  return name.replace(/-/g, '_');
}

/** Named arguments of each desktop command that takes positional ones. */
export const COMMAND_ARGS: Readonly<Record<string, readonly string[]>> = {
  read_project_file: ['projectPath', 'filename'],
  write_project_file: ['projectPath', 'filename', 'dataString'],
  open_file: ['options'],
  open_files_multiple: ['options'],
  save_file: ['options'],
  save_binary_file: ['options', 'bytes'],
  select_folder: ['title', 'defaultPath'],
  open_external_folder: ['folderPath'],
  save_to_downloads: ['filename', 'bytes'],
  create_project_folder: ['projectName'],
  delete_project_folder: ['projectPath'],
  rename_project_folder: ['oldName', 'newName', 'oldPath'],
  backup_project: ['projectPath', 'projectName', 'includeDb'],
  import_project: ['filePath', 'overwrite', 'replaceAccounts'],
  save_project_as_folder: ['srcPath', 'projContent', 'currentName'],
  save_project_as: ['srcPath', 'targetFilePath', 'projContent'],
  save_svg_symbol: ['filename', 'svgString'],
  launch_viewer_window: ['projectJson'],
  open_power_monitoring_window: ['projectJson'],
  open_mech_monitoring_window: ['projectJson'],
  open_popout_window: ['pageId', 'projectPath'],
  open_new_project_window: ['projectJson'],
  update_window_mode: ['mode'],
  set_lang: ['lang'],
  window_ping: ['memoryMb'],
  get_window_prefs: ['userId'],
  set_window_prefs: ['userId', 'prefs'],
  resolve_system_log: ['index'],
  modbus_rtu_connect: ['config'],
  modbus_rtu_read: ['request'],
  modbus_rtu_write: ['request'],
  modbus_rtu_discover_tags: ['params'],
  modbus_rtu_test_connection: ['type', 'config'],
  write_native_modbus: ['port', 'slaveId', 'fc', 'address', 'value'],
  save_audit_log: ['payload'],
  ai_add_document: ['title', 'content', 'source', 'embedding'],
  ai_search_documents: ['embedding', 'limit'],
  ai_delete_document: ['id'],
};

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/**
 * The named arguments for a call. A command of the table maps its positional
 * arguments in order (missing ones are left out); any other command passes a
 * single object argument through as its named arguments.
 */
export function namedArgs(command: string, args: readonly unknown[]): Record<string, unknown> {
  const names = COMMAND_ARGS[command];
  if (names) {
    const out: Record<string, unknown> = {};
    names.forEach((n, i) => {
      if (i < args.length && args[i] !== undefined) out[n] = args[i];
    });
    return out;
  }
  if (args.length === 1 && isPlainObject(args[0])) return { ...args[0] };
  return {};
}
