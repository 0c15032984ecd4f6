/* The slow share: a passthrough file system that waits a set time in every
 * call it serves, as a file server across a network makes every call a
 * round trip. bench/run mounts it over a drawing tree for the share
 * benchmark and unmounts it afterwards; the end-to-end tests mount it to
 * run the program on shares of every kind and on the faults of a failing
 * server.
 *
 *   tessaro_slow_share [-w MICROSECONDS] [-n THREADS] [-k KIND] [-L] [-S]
 *                      [-f FAULT:NAME[:N]]... [-P] [-v] [-T TRACE] BACKING MOUNTPOINT [-o OPTION[,OPTION...]]
 *
 * Every request the kernel sends for a file or folder below MOUNTPOINT is
 * served from the same path below BACKING, after a wait of MICROSECONDS
 * (default 200): lookups and attributes, opening, reading and releasing a
 * folder (one wait for each batch of entries), opening, reading, writing,
 * flushing (on every close) and releasing a file. Reads and writes go
 * straight to the daemon (direct I/O: no page cache), so each read or
 * write call is one request; names and attributes are kept by the kernel
 * for an hour, as a client keeps what it has already asked (writes refresh
 * the attributes). Locks are the kernel's own and make no request.
 * Permission bits are checked by the kernel (default_permissions), so an
 * ordinary user cannot open a read-only drawing for writing.
 *
 * -k says what the share tells of files (the kinds of shares there are):
 *   inodes    (default) the backing files' inode numbers, in listings and
 *             in stat, and each listed entry's type;
 *   noinodes  no inode numbers: every listed entry's d_ino is the unknown
 *             value 4294967295, and stat numbers names, not files (each
 *             name gets a number of its own while it is known, so two hard
 *             links have two numbers); entry types are given;
 *   notypes   as noinodes, and every listed entry's type is DT_UNKNOWN;
 *   names     what SFTP and SMB clients show: as noinodes (a number per
 *             name, a counter; listings give none), and every file has a
 *             link count of 1, so that a file with three names looks like
 *             three files in every way the system tells.
 * -L shows no link counts: stat gives every file a link count of 1.
 * Symbolic links are served as links (readlink), to files and folders;
 * with -S the server follows them itself, as some servers do: a link shows
 * as what it leads to (a link to a parent folder as a plain folder, which
 * lists that folder's entries again under a new name).
 *
 * -f injects a fault, on every file or folder whose last name is NAME
 * (repeat -f for several; all faults return EIO):
 *   opendir:NAME     opening the folder for listing fails;
 *   readdir:NAME:N   listing the folder gives its first N entries other
 *                    than "." and "..", then fails (N 0: the first read
 *                    fails);
 *   write:NAME       a write is made on the backing file, then reported
 *                    as failed;
 *   lostwrite:NAME   a write fails and is not made;
 *   close:NAME       a close (flush) after a write through that open fails,
 *                    the write having been made;
 *   stall:NAME:MS    every request for that name waits MS milliseconds
 *                    more.
 *
 * Requests are served by up to THREADS threads at once (default 256; none
 * is ended while idle), so that many callers wait side by side, as on a
 * server, and not one after the other in the daemon. -o passes mount
 * options to the kernel (for example allow_other). -v prints the number of
 * requests served when unmounted, in all and by kind (a lookup and a stat
 * by path are one kind: the file system is asked the same). -T writes the
 * first 2^20 requests to TRACE when unmounted, one a line: when it came and
 * when it was answered (microseconds from the first), the caller's thread,
 * its kind and its path. Runs in the foreground until unmounted
 * (fusermount3 -u MOUNTPOINT) or until SIGINT or SIGTERM, which unmount;
 * with -P also when the thread that started it ends (a test killed before
 * it could unmount leaves no mount behind). */
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* What the share tells of files (-k). */
enum kind { KIND_INODES, KIND_NO_INODES, KIND_NO_TYPES, KIND_NAMES };

/* The faults of -f. */
enum fault_kind { FAULT_OPENDIR, FAULT_READDIR, FAULT_WRITE, FAULT_LOST_WRITE, FAULT_CLOSE, FAULT_STALL };

struct fault {
  enum fault_kind kind;
  const char* name; /* the last name of the files or folders it hits */
  long number;      /* readdir: entries given first; stall: milliseconds */
};

enum { MAX_FAULTS = 64 };

/* The requests served, by kind, for -v and -T. A lookup and a stat by path
 * reach the file system alike (getattr without an open file). */
enum op {
  OP_GETATTR_PATH,
  OP_GETATTR_OPEN,
  OP_READLINK,
  OP_OPENDIR,
  OP_READDIR,
  OP_RELEASEDIR,
  OP_OPEN,
  OP_READ,
  OP_WRITE,
  OP_FLUSH,
  OP_RELEASE,
  OPS
};
static const char* const op_names[OPS] = {"lookup-or-stat", "fstat", "readlink", "opendir", "readdir", "releasedir",
                                          "open",           "read",  "write",    "flush",   "release"};

/* One request of the trace (-T): what, for which thread of the caller, on
 * which path, when it came and when it was answered (monotonic ns). */
struct traced {
  enum op op;
  pid_t caller;
  long long came, answered;
  char path[96];
};

static const char* backing;
static struct timespec wait_time;
static atomic_ulong served;
static atomic_ulong served_by_op[OPS];
static struct traced* trace;
static size_t trace_room;
static atomic_size_t trace_used;
static enum kind share_kind = KIND_INODES;
static int no_link_counts;
static int follow_links;
static struct fault faults[MAX_FAULTS];
static int fault_count;

/* An open file: its backing descriptor, and whether a write went through
 * it (a close fault hits only such a close). */
struct open_file {
  int fd;
  atomic_int written;
};

/* An open folder: the backing listing, and the entries other than "." and
 * ".." given so far (for a readdir fault). */
struct open_folder {
  DIR* dir;
  long given;
};

static void wait_for(struct timespec left) {
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

/* The fault of `kind` set for `path` (by its last name), or NULL. */
static const struct fault* fault_for(const char* path, enum fault_kind kind) {
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  for (int i = 0; i < fault_count; ++i)
    if (faults[i].kind == kind && strcmp(faults[i].name, name) == 0) return &faults[i];
  return NULL;
}

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* The wait of one call of kind `op` for `path`, with the stall set for it,
 * if any; traced with -T while the trace has room. Timer slack is 1 ns (set
 * in main, inherited by every serving thread), so the wait is what was
 * asked plus the wake-up. */
static void wait_a_call(enum op op, const char* path) {
  atomic_fetch_add_explicit(&served, 1, memory_order_relaxed);
  atomic_fetch_add_explicit(&served_by_op[op], 1, memory_order_relaxed);
  const long long came = trace ? now_ns() : 0;
  wait_for(wait_time);
  const struct fault* stall = path ? fault_for(path, FAULT_STALL) : NULL;
  if (stall) {
    struct timespec t = {stall->number / 1000, stall->number % 1000 * 1000000};
    wait_for(t);
  }
  if (!trace) return;
  const size_t at = atomic_fetch_add_explicit(&trace_used, 1, memory_order_relaxed);
  if (at >= trace_room) return;
  struct traced* t = &trace[at];
  t->op = op;
  t->caller = fuse_get_context()->pid;
  t->came = came;
  t->answered = now_ns();
  snprintf(t->path, sizeof t->path, "%s", path ? path : "");
}

/* Writes the trace to `name`, one request a line: came and answered (µs
 * from the first request), the caller's thread, the kind and the path. */
static void write_trace(const char* name) {
  FILE* out = fopen(name, "w");
  if (!out) {
    perror(name);
    return;
  }
  size_t n = atomic_load(&trace_used);
  if (n > trace_room) n = trace_room;
  long long first = n ? trace[0].came : 0;
  for (size_t i = 0; i < n; ++i)
    if (trace[i].came < first) first = trace[i].came;
  for (size_t i = 0; i < n; ++i)
    fprintf(out, "%.1f %.1f %d %s %s\n", (double)(trace[i].came - first) / 1e3,
            (double)(trace[i].answered - first) / 1e3, (int)trace[i].caller, op_names[trace[i].op], trace[i].path);
  fclose(out);
}

/* BACKING followed by `path` (which begins with '/'), in `out`; false when
 * it does not fit. */
static int backing_path(const char* path, char out[PATH_MAX]) {
  return snprintf(out, PATH_MAX, "%s%s", backing, path) < PATH_MAX;
}

static void* share_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  /* Without use_ino the library numbers each name it knows itself and lists
   * every entry with the unknown inode number. */
  cfg->use_ino = share_kind == KIND_INODES;
  cfg->readdir_ino = 0;
  cfg->direct_io = 1;
  cfg->entry_timeout = 3600;
  cfg->attr_timeout = 3600;
  cfg->negative_timeout = 0;
  return NULL;
}

static int share_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  wait_a_call(fi ? OP_GETATTR_OPEN : OP_GETATTR_PATH, path);
  int ok;
  if (fi) {
    ok = fstat(((struct open_file*)(uintptr_t)fi->fh)->fd, st) == 0;
  } else {
    char real[PATH_MAX];
    if (!backing_path(path, real)) return -ENAMETOOLONG;
    ok = (follow_links ? stat(real, st) : lstat(real, st)) == 0;
  }
  if (!ok) return -errno;
  if ((no_link_counts || share_kind == KIND_NAMES) && !S_ISDIR(st->st_mode)) st->st_nlink = 1;
  return 0;
}

static int share_readlink(const char* path, char* buffer, size_t size) {
  wait_a_call(OP_READLINK, path);
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  if (size == 0) return -EINVAL;
  const ssize_t n = readlink(real, buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = 0;
  return 0;
}

static int share_opendir(const char* path, struct fuse_file_info* fi) {
  wait_a_call(OP_OPENDIR, path);
  if (fault_for(path, FAULT_OPENDIR)) return -EIO;
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  struct open_folder* folder = calloc(1, sizeof *folder);
  if (!folder) return -ENOMEM;
  folder->dir = opendir(real);
  if (!folder->dir) {
    int error = errno;
    free(folder);
    return -error;
  }
  fi->fh = (uint64_t)(uintptr_t)folder;
  return 0;
}

/* One batch of entries from `offset` on (a position telldir gave), as many
 * as the kernel's buffer takes. A readdir fault ends the batch before the
 * entry past the N given, and fails the next one: the library passes on the
 * entries of a batch only when it succeeds. */
static int share_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                         enum fuse_readdir_flags flags) {
  (void)flags;
  wait_a_call(OP_READDIR, path);
  struct open_folder* folder = (struct open_folder*)(uintptr_t)fi->fh;
  const struct fault* fault = fault_for(path, FAULT_READDIR);
  if (fault && fault->number == 0) return -EIO;
  if (offset == 0) folder->given = 0;
  seekdir(folder->dir, offset);
  for (int filled = 0;; filled = 1) {
    long here = telldir(folder->dir);
    errno = 0;
    struct dirent* e = readdir(folder->dir);
    if (!e) return errno ? -errno : 0;
    int dots = strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0;
    if (fault && !dots && folder->given >= fault->number) {
      seekdir(folder->dir, here);
      return filled ? 0 : -EIO;
    }
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = e->d_ino;
    if (share_kind != KIND_NO_TYPES) st.st_mode = (mode_t)DTTOIF(e->d_type);
    struct stat target;
    if (follow_links && e->d_type == DT_LNK && share_kind != KIND_NO_TYPES &&
        fstatat(dirfd(folder->dir), e->d_name, &target, 0) == 0)
      st.st_mode = target.st_mode & S_IFMT;
    if (fill(buffer, e->d_name, &st, telldir(folder->dir), 0)) return 0;
    if (!dots) ++folder->given;
  }
}

static int share_releasedir(const char* path, struct fuse_file_info* fi) {
  wait_a_call(OP_RELEASEDIR, path);
  struct open_folder* folder = (struct open_folder*)(uintptr_t)fi->fh;
  closedir(folder->dir);
  free(folder);
  return 0;
}

static int share_open(const char* path, struct fuse_file_info* fi) {
  wait_a_call(OP_OPEN, path);
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  struct open_file* file = calloc(1, sizeof *file);
  if (!file) return -ENOMEM;
  file->fd = open(real, fi->flags & ~(O_CREAT | O_EXCL | O_TRUNC));
  if (file->fd < 0) {
    int error = errno;
    free(file);
    return -error;
  }
  fi->fh = (uint64_t)(uintptr_t)file;
  return 0;
}

static int share_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  wait_a_call(OP_READ, path);
  ssize_t n = pread(((struct open_file*)(uintptr_t)fi->fh)->fd, buffer, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int share_write(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  wait_a_call(OP_WRITE, path);
  struct open_file* file = (struct open_file*)(uintptr_t)fi->fh;
  if (fault_for(path, FAULT_LOST_WRITE)) return -EIO;
  ssize_t n = pwrite(file->fd, buffer, size, offset);
  if (n < 0) return -errno;
  atomic_store(&file->written, 1);
  return fault_for(path, FAULT_WRITE) ? -EIO : (int)n;
}

static int share_flush(const char* path, struct fuse_file_info* fi) {
  wait_a_call(OP_FLUSH, path);
  struct open_file* file = (struct open_file*)(uintptr_t)fi->fh;
  return atomic_load(&file->written) && fault_for(path, FAULT_CLOSE) ? -EIO : 0;
}

static int share_release(const char* path, struct fuse_file_info* fi) {
  wait_a_call(OP_RELEASE, path);
  struct open_file* file = (struct open_file*)(uintptr_t)fi->fh;
  close(file->fd);
  free(file);
  return 0;
}

static int usage(void) {
  fprintf(stderr,
          "usage: tessaro_slow_share [-w MICROSECONDS] [-n THREADS] [-k inodes|noinodes|notypes|names] [-L] [-S]\n"
          "                          [-f FAULT:NAME[:N]]... [-P] [-v] [-T TRACE] BACKING MOUNTPOINT [-o OPTIONS]\n"
          "faults: opendir:NAME readdir:NAME:N write:NAME lostwrite:NAME close:NAME stall:NAME:MILLISECONDS\n");
  return 2;
}

/* Reads one -f argument into the next fault; false when it is not one. */
static int add_fault(char* text) {
  static const char* const kinds[] = {"opendir", "readdir", "write", "lostwrite", "close", "stall"};
  enum { KINDS = sizeof kinds / sizeof kinds[0] };
  if (fault_count == MAX_FAULTS) return 0;
  char* name = strchr(text, ':');
  if (!name) return 0;
  *name++ = 0;
  struct fault* f = &faults[fault_count];
  int k = 0;
  while (k < KINDS && strcmp(text, kinds[k]) != 0) ++k;
  if (k == KINDS) return 0;
  f->kind = (enum fault_kind)k;
  char* number = strchr(name, ':');
  int wants_number = f->kind == FAULT_READDIR || f->kind == FAULT_STALL;
  if ((number != NULL) != wants_number) return 0;
  if (number) {
    *number++ = 0;
    char* end = NULL;
    f->number = strtol(number, &end, 10);
    if (end == number || *end || f->number < 0) return 0;
  }
  if (!*name) return 0;
  f->name = name;
  ++fault_count;
  return 1;
}

int main(int argc, char** argv) {
  long microseconds = 200, threads = 256;
  int verbose = 0, with_parent = 0, arg = 1;
  const char* trace_name = NULL;
  const pid_t parent = getppid();
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    char* end = NULL;
    if (strcmp(argv[arg], "-w") == 0 && arg + 1 < argc) {
      microseconds = strtol(argv[++arg], &end, 10);
    } else if (strcmp(argv[arg], "-n") == 0 && arg + 1 < argc) {
      threads = strtol(argv[++arg], &end, 10);
    } else if (strcmp(argv[arg], "-k") == 0 && arg + 1 < argc) {
      const char* k = argv[++arg];
      if (strcmp(k, "inodes") == 0) {
        share_kind = KIND_INODES;
      } else if (strcmp(k, "noinodes") == 0) {
        share_kind = KIND_NO_INODES;
      } else if (strcmp(k, "notypes") == 0) {
        share_kind = KIND_NO_TYPES;
      } else if (strcmp(k, "names") == 0) {
        share_kind = KIND_NAMES;
      } else {
        return usage();
      }
    } else if (strcmp(argv[arg], "-L") == 0) {
      no_link_counts = 1;
    } else if (strcmp(argv[arg], "-S") == 0) {
      follow_links = 1;
    } else if (strcmp(argv[arg], "-f") == 0 && arg + 1 < argc) {
      if (!add_fault(argv[++arg])) return usage();
    } else if (strcmp(argv[arg], "-P") == 0) {
      with_parent = 1;
    } else if (strcmp(argv[arg], "-v") == 0) {
      verbose = 1;
    } else if (strcmp(argv[arg], "-T") == 0 && arg + 1 < argc) {
      trace_name = argv[++arg];
    } else {
      return usage();
    }
    if (end && (*end || microseconds < 0 || threads < 1)) return usage();
  }
  if (argc - arg < 2) return usage();
  static char real_backing[PATH_MAX];
  if (!realpath(argv[arg], real_backing)) {
    perror(argv[arg]);
    return 1;
  }
  backing = real_backing;
  if (trace_name) {
    trace_room = (size_t)1 << 20;
    trace = calloc(trace_room, sizeof *trace);
    if (!trace) return 1;
  }
  const char* mountpoint = argv[arg + 1];
  wait_time.tv_sec = microseconds / 1000000;
  wait_time.tv_nsec = microseconds % 1000000 * 1000;
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  /* SIGTERM when the starter ends, which the signal handlers below turn
   * into an unmount; a starter that has already ended is not waited for. */
  if (with_parent && (prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0 || getppid() != parent)) return 1;

  /* What follows the mount point (-o ...) goes to the mount. */
  struct fuse_args args = FUSE_ARGS_INIT(0, NULL);
  if (fuse_opt_add_arg(&args, argv[0]) != 0 || fuse_opt_add_arg(&args, "-o") != 0 ||
      fuse_opt_add_arg(&args, "default_permissions,fsname=tessaro_slow_share") != 0)
    return 1;
  for (int i = arg + 2; i < argc; ++i)
    if (fuse_opt_add_arg(&args, argv[i]) != 0) return 1;

  static const struct fuse_operations ops = {
      .init = share_init,
      .getattr = share_getattr,
      .readlink = share_readlink,
      .opendir = share_opendir,
      .readdir = share_readdir,
      .releasedir = share_releasedir,
      .open = share_open,
      .read = share_read,
      .write = share_write,
      .flush = share_flush,
      .release = share_release,
  };
  struct fuse* fuse = fuse_new(&args, &ops, sizeof ops, NULL);
  if (!fuse) return 1;
  int code = 1;
  if (fuse_mount(fuse, mountpoint) == 0) {
    if (fuse_set_signal_handlers(fuse_get_session(fuse)) == 0) {
      struct fuse_loop_config* config = fuse_loop_cfg_create();
      if (config) {
        fuse_loop_cfg_set_max_threads(config, (unsigned)threads);
        fuse_loop_cfg_set_idle_threads(config, (unsigned)threads);
        fuse_loop_cfg_set_clone_fd(config, 1);
        code = fuse_loop_mt(fuse, config) == 0 ? 0 : 1;
        fuse_loop_cfg_destroy(config);
      }
      fuse_remove_signal_handlers(fuse_get_session(fuse));
    }
    fuse_unmount(fuse);
  }
  fuse_destroy(fuse);
  fuse_opt_free_args(&args);
  if (verbose) {
    fprintf(stderr, "tessaro_slow_share: %lu requests served:", atomic_load(&served));
    for (int op = 0; op < OPS; ++op)
      if (atomic_load(&served_by_op[op])) fprintf(stderr, " %s %lu", op_names[op], atomic_load(&served_by_op[op]));
    fprintf(stderr, "\n");
  }
  if (trace_name) write_trace(trace_name);
  return code;
}
