// The file-type categories of the scan configuration, in the order the screen shows them.

export interface FileCategory {
  key: CategoryKey;
  label: string;
  icon: string;
  extensions: readonly string[];
}

export type CategoryKey = "document" | "image" | "video" | "audio" | "archive" | "database" | "executable" | "email" | "developer" | "other";

/** One on/off flag per category key. */
export type FileTypes = Record<CategoryKey, boolean>;

export const FILE_CATEGORIES: readonly FileCategory[] = [
  {
    key: "document",
    label: "Documents",
    icon: "/file.svg",
    extensions: ["pdf", "doc", "docx", "txt", "rtf", "xls", "xlsx", "xlsb", "xlsm", "xltm", "xltx", "ppt", "pptx", "cwk", "html", "htm", "indd", "eps", "odt", "pages", "numbers", "key", "csv", "tsv", "md", "markdown", "log", "tex", "dot", "dotx", "xlt", "pot", "potx", "pps", "ppsx", "odp", "ods", "ott", "sxw", "stw", "sxm", "sxc", "sxi", "pub", "chm", "epub", "djvu", "wps", "wpd", "one", "onenote"],
  },
  {
    key: "image",
    label: "Images",
    icon: "/png.svg",
    extensions: ["jpg", "jpeg", "png", "gif", "bmp", "webp", "tiff", "tif", "ico", "ps", "psd", "svg", "heic", "heif", "avif", "ai", "sketch", "fig", "xcf", "arw", "crw", "cr2", "cr3", "nef", "orf", "raf", "sr2", "mrw", "dcr", "wmf", "dng", "erf", "raw", "x3f", "jp2", "j2k", "jpf", "jpm", "jpg2", "j2c", "jpc", "tga", "pnm", "pbm", "pgm", "ppm", "pam", "hdr", "exr", "dds", "cur", "pcx", "dib", "rle", "emf", "eps"],
  },
  {
    key: "video",
    label: "Videos",
    icon: "/video.svg",
    extensions: ["mp4", "mov", "avi", "mkv", "wmv", "flv", "webm", "3gp", "ogg", "mpeg", "divx", "h264", "h265", "vp9", "m4v", "ts", "m2ts", "vob", "rm", "rmvb", "asf", "mpg", "mp2", "mpe", "mpv", "m2v", "m4p", "f4v", "f4p", "f4a", "f4b", "ogv", "qt", "yuv", "drc", "gifv", "mng", "svi", "3g2", "mxf", "nsv", "roq", "amv"],
  },
  {
    key: "audio",
    label: "Audio",
    icon: "/audio.svg",
    extensions: ["mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "aif", "aiff", "ape", "mid", "midi", "realaudio", "vqf", "alac", "m4b", "amr", "pcm", "m4p", "mp2", "mpga", "mpa", "mpe", "m4r", "opus", "ra", "ram", "au", "snd", "mka", "m3u", "m3u8", "pls", "wpl", "cue"],
  },
  {
    key: "archive",
    label: "Archives",
    icon: "/archive.svg",
    extensions: ["zip", "rar", "7z", "tar", "tgz", "gz", "zipx", "iso", "xz", "bz2", "deb", "vhd", "vmdk", "ova", "jar", "war", "ear", "cab", "rpm", "pkg", "dmg", "sit", "sitx", "ace", "alz", "arc", "arj", "bz", "gza", "lha", "lzh", "lzma", "lzo", "rz", "s7z", "tlz", "txz", "uue", "z", "zoo", "wim"],
  },
  {
    key: "database",
    label: "Databases",
    icon: "/databse.svg",
    extensions: ["mdf", "ldf", "ndf", "mdb", "accdb", "bak", "sql", "sqlite", "db", "db3", "dbf", "ibd", "frm", "myd", "myi", "bson", "rdb", "sdb", "kdb", "kdbx", "nsml", "gdb", "fdb", "adp", "prm", "nsf", "dat", "itdb", "localstorage", "indexeddb"],
  },
  {
    key: "executable",
    label: "Executables",
    icon: "/settings.svg",
    extensions: ["exe", "msi", "msix", "app", "dmg", "pkg", "apk", "aab", "ipa", "bat", "cmd", "sh", "jar", "bin", "elf", "com", "pif", "scr", "vbs", "vbe", "jse", "wsf", "wsh", "msc", "ps1", "ps1xml", "ps2", "ps2xml", "psc1", "psc2", "run", "appimage", "snap", "dex", "xapk", "kext", "command"],
  },
  {
    key: "email",
    label: "Emails",
    icon: "/mail.svg",
    extensions: ["pst", "ost", "msg", "olm", "eml", "emlx", "mbox", "mbx", "dbx", "p7s", "tnef", "vcf", "ics", "nsf", "edb"],
  },
  {
    key: "developer",
    label: "Developer",
    icon: "/code.svg",
    extensions: ["js", "py", "java", "cpp", "c", "cs", "go", "rs", "php", "rb", "swift", "kt", "ts", "tsx", "jsx", "json", "yaml", "yml", "xml", "toml", "ini", "cfg", "conf", "h", "hpp", "hh", "m", "mm", "hx", "hxml", "clj", "cljs", "cljc", "edn", "lisp", "cl", "d", "erl", "hrl", "ex", "exs", "fs", "fsi", "fsx", "fsscript", "hs", "lhs", "ml", "pas", "pp", "inc", "scala", "sc", "lua", "pl", "pm", "t", "r", "rmd", "ads", "adb", "f", "f90", "f95", "v", "sv", "vh", "svh", "vhd", "vhdl"],
  },
  {
    key: "other",
    label: "Other",
    icon: "/other.svg",
    extensions: ["epub", "obj", "ttf", "otf", "woff", "woff2", "ics", "cdr", "vcf", "arj", "edb", "rpm", "cab", "pef", "dat", "dll", "fbx", "stl", "cur", "ani", "icl", "key", "csr", "crt", "pem", "der"],
  },
];

/** Every category on: the state at page start. */
export function allFileTypes(): FileTypes {
  return Object.fromEntries(FILE_CATEGORIES.map((c) => [c.key, true])) as FileTypes;
}

/**
 * The extension lists of the categories that are on, in table order, concatenated; an extension
 * that two categories share stands twice (the scan treats the list as a set). Pure.
 */
export function extensionsForCategories(fileTypes: FileTypes): string[] {
  const result: string[] = [];
  for (const category of FILE_CATEGORIES) if (fileTypes[category.key]) result.push(...category.extensions);
  return result;
}
