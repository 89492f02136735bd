import { useEffect, useRef, useState } from "react";
import { cachedIcon, fallbackIconFor, loadIcon } from "./icons";

export interface FileIconProps {
  path: string;
  isFolder: boolean;
  fallbackName: string;
  className?: string;
}

/**
 * A file's icon: the fallback picture at once, the system's icon once the element comes within
 * 50 pixels of the visible area (looked up once per path for the whole page).
 */
export function FileIcon({ path, isFolder, fallbackName, className = "w-4 h-4" }: FileIconProps) {
  const fallback = fallbackIconFor(fallbackName, isFolder);
  const [source, setSource] = useState<string>(() => cachedIcon(path || fallbackName) ?? fallback);
  const element = useRef<HTMLImageElement>(null);

  useEffect(() => {
    let live = true;
    setSource(cachedIcon(path || fallbackName) ?? fallbackIconFor(fallbackName, isFolder));
    const target = element.current;
    if (!target) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        observer.disconnect();
        void loadIcon(path, isFolder, fallbackName).then((loaded) => {
          if (live) setSource(loaded);
        });
      },
      { rootMargin: "50px" },
    );
    observer.observe(target);
    return () => {
      live = false;
      observer.disconnect();
    };
  }, [path, isFolder, fallbackName]);

  return <img ref={element} src={source} alt="icon" className={`${className} object-contain shrink-0`} draggable={false} />;
}
