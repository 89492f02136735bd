export function DropOverlay({ kind }: { kind: "files" | "folder" }) {
  const folder = kind === "folder";
  return (
    <div className="fixed inset-0 z-50 p-6 bg-metro-accent/10 backdrop-blur-[12px] pointer-events-none" data-testid="drop-overlay">
      <div className="h-full border-4 border-dashed border-metro-accent rounded-3xl bg-white/60 flex flex-col items-center justify-center gap-3">
        <img src={folder ? "/upload-folder.svg" : "/file-upload.svg"} alt="" className="w-16 h-16 animate-bounce" draggable={false} />
        <div className="text-[36px] font-black uppercase text-metro-darkgray">{`Drop to Import ${folder ? "Folder" : "Files"}`}</div>
        <div className="text-[20px] font-bold text-metro-accent/80">{folder ? "Scanning directories for duplicates" : "Comparing individual files"}</div>
      </div>
    </div>
  );
}
