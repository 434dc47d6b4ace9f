import { describe, expect, it } from 'vitest';
import { commandName, namedArgs } from './commands';

describe('desktop command calls', () => {
  it.each([
    ['read-project-file', 'read_project_file'],
    ['get_app_version', 'get_app_version'],
    ['modbus-rtu-discover-tags', 'modbus_rtu_discover_tags'],
  ])('%s is called as %s', (page, desktop) => expect(commandName(page)).toBe(desktop));

  it.each<[string, unknown[], Record<string, unknown>]>([
    ['write_project_file', ['/p', 'pages.spg', '[]'], { projectPath: '/p', filename: 'pages.spg', dataString: '[]' }],
    ['write_native_modbus', ['COM3', 1, 6, 40, 7], { port: 'COM3', slaveId: 1, fc: 6, address: 40, value: 7 }],
    ['open_popout_window', ['page_1'], { pageId: 'page_1' }],
    // Outside the table, one object argument is the named arguments.
    ['get_user_settings', [{ key: 'k' }], { key: 'k' }],
    ['ack_alarm', [{ id: 3 }], { id: 3 }],
    ['get_projects_list', [], {}],
    // Outside the table, positional values have no names to go under.
    ['get_user_settings', ['k'], {}],
  ])('%s %j', (cmd, args, named) => expect(namedArgs(cmd, args)).toEqual(named));
});
