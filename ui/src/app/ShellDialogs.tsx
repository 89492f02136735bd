import type { ReactNode } from "react";
import { openUrl } from "../shared/backend";
import { Modal } from "../shared/Modal";
import {
  BLOG_URL,
  MAKER_COPYRIGHT,
  MAKER_CREDIT,
  MAKER_SITE_URL,
  MAKER_TAGLINE,
  ONLINE_GUIDE_URL,
  PRODUCT_VERSION,
  SUPPORT_MAIL,
  displayAddress,
} from "../shared/settings";

export interface DialogProps {
  isOpen: boolean;
  onClose: () => void;
}

const open = (url: string) => void openUrl(url).catch((error: unknown) => console.error("Failed to open url:", error));

export function ExitDialog({ isOpen, onClose, onConfirm }: DialogProps & { onConfirm: () => void }) {
  if (!isOpen) return null;
  return (
    <Modal layer="shell">
      <div className="w-full max-w-[360px] bg-white rounded-3xl border border-metro-gray shadow-2xl overflow-hidden" data-testid="exit-dialog">
        <div className="flex gap-3 p-6">
          <img src="/close.svg" alt="" className="w-7 h-7 shrink-0" draggable={false} />
          <div>
            <h2 className="text-[18px] font-black">Exit Application?</h2>
            <p className="text-[11px] font-bold text-metro-darkgray mt-1">Are you sure you want to close Quillmoor Twinsift? Any unsaved progress may be lost.</p>
          </div>
        </div>
        <div className="flex justify-end gap-3 px-6 py-3 bg-[#fcfcfc] border-t border-metro-gray">
          <button type="button" onClick={onClose} className="px-3 h-9 text-[11px] font-black uppercase tracking-[0.1em] text-metro-darkgray hover:text-black">
            Cancel
          </button>
          <button type="button" onClick={onConfirm} data-testid="exit-confirm" className="px-5 h-9 rounded-md bg-[#dc2626] hover:bg-black text-white text-[11px] font-black uppercase tracking-[0.1em]">
            Close
          </button>
        </div>
      </div>
    </Modal>
  );
}

function CloseButton({ onClose, size }: { onClose: () => void; size: number }) {
  return (
    <button type="button" onClick={onClose} title="Close" className="shrink-0">
      <img src="/close.svg" alt="Close" style={{ width: size, height: size }} draggable={false} />
    </button>
  );
}

export function AboutDialog({ isOpen, onClose }: DialogProps) {
  if (!isOpen) return null;
  const link = (text: string, url: string, colour: string) => (
    <button type="button" onClick={() => open(url)} className="font-bold hover:underline" style={{ color: colour }}>
      {text}
    </button>
  );
  const rows: [string, ReactNode][] = [
    ["Version", `v${PRODUCT_VERSION}`],
    ["Support", link(SUPPORT_MAIL, `mailto:${SUPPORT_MAIL}`, "#469ED4")],
    ["Blog", link(displayAddress(BLOG_URL), BLOG_URL, "#253482")],
    ["Official Site", link(displayAddress(MAKER_SITE_URL), MAKER_SITE_URL, "#469ED4")],
  ];
  return (
    <Modal layer="shell">
      <div className="w-full max-w-[480px] bg-white rounded-2xl border border-metro-gray shadow-2xl p-6" data-testid="about-dialog">
        <div className="flex items-center justify-between mb-4">
          <h2 className="text-[14px] font-bold uppercase text-metro-darkgray">About Us</h2>
          <CloseButton onClose={onClose} size={20} />
        </div>
        <div className="flex items-center gap-4 mb-3">
          <img src="/logo.png" alt="" className="w-14 h-14" draggable={false} />
          <div>
            <div className="text-[30px] font-black leading-none">
              <span className="text-[#253482]">Quill</span>
              <span className="text-[#469ED4]">moor</span>
              <sup className="text-[20px] relative -top-2 align-baseline">®</sup>
            </div>
            <div className="text-[10px] text-metro-darkgray mt-1">{MAKER_TAGLINE}</div>
          </div>
        </div>
        <div className="text-[12px] font-bold uppercase tracking-[0.2em] text-metro-accent mb-3">Twinsift</div>
        <dl className="border-t border-metro-gray/50 pt-3 grid grid-cols-[110px_1fr] gap-y-2 text-[11px]">
          {rows.map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="font-black uppercase tracking-[0.1em] text-metro-darkgray text-[10px]">{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
        <div className="flex items-end justify-between mt-5">
          <div>
            <div className="text-[10px] font-bold uppercase">{MAKER_CREDIT}</div>
            <div className="text-[9px] text-metro-darkgray/50">{MAKER_COPYRIGHT}</div>
          </div>
          <button type="button" onClick={onClose} className="px-6 h-9 rounded-md bg-black hover:bg-metro-accent text-white text-[11px] font-black uppercase">
            OK
          </button>
        </div>
      </div>
    </Modal>
  );
}

const HOW_TO: [string, string][] = [
  ["Scan:", "Drag folders or browse to start scanning."],
  ["Manage:", "Group results by path, size, or type for easy sorting."],
  ["Selection:", 'Use "Smart Select" to automatically keep the oldest/newest copies.'],
  ["Delete:", "Files are moved to the System Trash for safety."],
];

const FEATURES = ["Multi-Threaded Scanning", "Platform-Native Security", "Fast Visual Analysis", "Exportable CSV & PDF Reports"];

export function HelpDialog({ isOpen, onClose }: DialogProps) {
  if (!isOpen) return null;
  const heading = "text-[12px] font-black uppercase tracking-[0.1em] text-metro-accent mb-1";
  return (
    <Modal layer="shell">
      <div className="w-full max-w-[520px] bg-white rounded-2xl border border-metro-gray shadow-2xl p-6" data-testid="help-dialog">
        <div className="flex items-center justify-between pb-3 mb-3 border-b border-metro-gray/50">
          <h2 className="text-[14px] font-black">Help &amp; Documentation</h2>
          <CloseButton onClose={onClose} size={20} />
        </div>
        <div className="max-h-[60vh] overflow-y-auto custom-scrollbar pr-2 flex flex-col gap-4 text-[11px] text-metro-darkgray">
          <section>
            <h3 className={heading}>Project Overview</h3>
            <p>
              Twinsift is an advanced tool designed to identify and remove identical files across your local system. It uses high-speed hashing (SHA-256) for deep
              content analysis, ensuring 100% accuracy.
            </p>
          </section>
          <section>
            <h3 className={heading}>How to Use</h3>
            <ul className="list-disc pl-5 space-y-1">
              {HOW_TO.map(([label, text]) => (
                <li key={label}>
                  <b className="text-black">{label}</b> {text}
                </li>
              ))}
            </ul>
          </section>
          <section>
            <h3 className={heading}>Key Features</h3>
            <div className="grid grid-cols-2 gap-2">
              {FEATURES.map((f) => (
                <div key={f} className="rounded-lg border border-metro-gray px-3 py-2 font-bold text-black">
                  {f}
                </div>
              ))}
            </div>
          </section>
          <div className="rounded-xl bg-metro-blue-light border border-metro-accent/20 p-3">
            <b className="text-metro-accent">Safety First:</b> Always review your selections before deleting. While files go to the trash, system files should be handled
            with care.
          </div>
          <section>
            <h3 className={heading}>More Information</h3>
            <p>
              For a complete step-by-step guide, please visit our{"\u00a0"}
              <button type="button" onClick={() => open(ONLINE_GUIDE_URL)} className="text-metro-accent font-bold hover:underline">
                online help center
              </button>
              .
            </p>
          </section>
        </div>
        <div className="flex items-center justify-between mt-4 pt-3 border-t border-metro-gray/50">
          <span className="text-[10px] text-metro-darkgray">
            Need more help? Contact <a href={`mailto:${SUPPORT_MAIL}`} className="text-metro-accent font-bold">{SUPPORT_MAIL}</a>
          </span>
          <button type="button" onClick={onClose} className="px-5 h-9 rounded-md bg-black hover:bg-metro-accent text-white text-[11px] font-black uppercase">
            Got it
          </button>
        </div>
      </div>
    </Modal>
  );
}
