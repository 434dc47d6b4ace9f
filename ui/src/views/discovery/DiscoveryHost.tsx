// The discovery dialog as the view table's entry. Opened on a tree entry it
// is that entry's discovery; opened without one it offers the channel kinds,
// the BACnet devices and the channel linking on tabs of its own.
import { useState } from 'react';
import { DialogFrame } from '../../frame/DialogFrame';
import { useT, type MessageKey } from '../../messages';
import { BacnetDevices } from './BacnetDevices';
import { ChannelLinkBanner } from './ChannelLinkBanner';
import type { Channel } from './discoveryLogic';
import { useDiscoveryStore } from './discoveryStore';
import { TagDiscoveryDialog } from './TagDiscoveryDialog';
import './discovery.css';
import '../../messages/discovery';

type Tab = Channel | 'devices' | 'link';
const TABS: ReadonlyArray<[Tab, MessageKey]> = [
  ['tcp', 'disc.channel.tcp'],
  ['rtu', 'disc.channel.rtu'],
  ['restapi', 'disc.channel.restapi'],
  ['bacnet', 'disc.channel.bacnet'],
  ['devices', 'disc.tab.devices'],
  ['link', 'disc.tab.link'],
];

export function DiscoveryHost(props: { edit: boolean; readOnly: boolean; title: string; onClose: () => void }) {
  const t = useT();
  const request = useDiscoveryStore((s) => s.request);
  const [tab, setTab] = useState<Tab>('tcp');
  const close = () => {
    useDiscoveryStore.setState({ request: null });
    props.onClose();
  };
  if (request) return <TagDiscoveryDialog request={request} readOnly={props.readOnly || !props.edit} title={props.title} onClose={close} />;
  const tabs = (
    <div className="disc-tabs" role="tablist">
      {TABS.map(([id, key]) => (
        <button key={id} role="tab" aria-selected={tab === id} className={tab === id ? 'active' : ''} onClick={() => setTab(id)}>
          {t(key)}
        </button>
      ))}
    </div>
  );
  if (tab === 'devices' || tab === 'link')
    return (
      <DialogFrame title={props.title} onClose={close} width={1240} height={820}>
        {tabs}
        <div className="disc-pane">{tab === 'devices' ? <BacnetDevices readOnly={props.readOnly || !props.edit} /> : <LinkPane edit={props.edit && !props.readOnly} />}</div>
      </DialogFrame>
    );
  return (
    <TagDiscoveryDialog
      key={tab}
      request={{ channel: tab, scope: 'real', entryName: tab }}
      readOnly={props.readOnly || !props.edit}
      title={props.title}
      onClose={close}
      header={tabs}
    />
  );
}

function LinkPane(props: { edit: boolean }) {
  const t = useT();
  return (
    <>
      <ChannelLinkBanner edit={props.edit} />
      <p className="disc-muted">{t('link.none')}</p>
    </>
  );
}
