// The new-project dialog in its smallest form: a name.
import { useT } from '../messages';
import { createProject } from '../project/projectCommands';
import type { ViewProps } from './viewTable';

export function NewProjectForm(props: ViewProps) {
  const t = useT();
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        const name = String(new FormData(e.currentTarget).get('projectName') ?? '');
        props.close();
        void createProject(name);
      }}
    >
      <label>
        {t('shell.projectName')}
        <input name="projectName" autoFocus />
      </label>
      <div className="dialog-buttons">
        <button type="submit">{t('shell.create')}</button>
      </div>
    </form>
  );
}
