import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { Button } from '../../components/Button';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import '../../app/app.css';

// A page with nothing but a confirm dialog, so its keyboard behaviour can be driven in Chromium.
function Harness() {
  const [open, setOpen] = useState(false);
  const [outcome, setOutcome] = useState('');
  const close = (result: string) => {
    setOutcome(result);
    setOpen(false);
  };
  return (
    <main>
      <Button variant="secondary">之前</Button>
      <Button onClick={() => setOpen(true)}>清空回收站</Button>
      <output aria-label="结果">{outcome}</output>
      <ConfirmDialog
        open={open}
        title="清空回收站？"
        message="此操作不可撤销"
        onConfirm={() => close('confirmed')}
        onCancel={() => close('cancelled')}
      />
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<Harness />);
