/* The slow share: a passthrough file system that waits a set time in every
 * call it serves, as a file server across a network makes every call a
 * round trip. bench/run mounts it over a drawing tree for the share
 * benchmark and unmounts it afterwards.
 *
 *   tessaro_slow_share [-w MICROSECONDS] [-n THREADS] [-v] BACKING MOUNTPOINT [-o OPTION[,OPTION...]]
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
 * Requests are served by up to THREADS threads at once (default 256; none
 * is ended while idle), so that many callers wait side by side, as on a
 * server, and not one after the other in the daemon. -o passes mount
 * options to the kernel (for example allow_other). -v prints the number of
 * requests served when unmounted. Runs in the foreground until unmounted
 * (fusermount3 -u MOUNTPOINT) or until SIGINT or SIGTERM, which unmount. */
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char* backing;
static struct timespec wait_time;
static atomic_ulong served;

/* The wait of one call. Timer slack is 1 ns (set in main, inherited by every
 * serving thread), so the wait is what was asked plus the wake-up. */
static void wait_a_call(void) {
  atomic_fetch_add_explicit(&served, 1, memory_order_relaxed);
  struct timespec left = wait_time;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

/* BACKING followed by `path` (which begins with '/'), in `out`; false when
 * it does not fit. */
static int backing_path(const char* path, char out[PATH_MAX]) {
  return snprintf(out, PATH_MAX, "%s%s", backing, path) < PATH_MAX;
}

static void* share_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  cfg->use_ino = 1;
  cfg->direct_io = 1;
  cfg->entry_timeout = 3600;
  cfg->attr_timeout = 3600;
  cfg->negative_timeout = 0;
  return NULL;
}

static int share_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  wait_a_call();
  if (fi) return fstat((int)fi->fh, st) == 0 ? 0 : -errno;
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  return lstat(real, st) == 0 ? 0 : -errno;
}

static int share_opendir(const char* path, struct fuse_file_info* fi) {
  wait_a_call();
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  DIR* dir = opendir(real);
  if (!dir) return -errno;
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

/* One batch of entries from `offset` on (a position telldir gave), as many
 * as the kernel's buffer takes. */
static int share_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                         enum fuse_readdir_flags flags) {
  (void)path;
  (void)flags;
  wait_a_call();
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  seekdir(dir, offset);
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir);
    if (!e) return errno ? -errno : 0;
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = e->d_ino;
    st.st_mode = (mode_t)DTTOIF(e->d_type);
    if (fill(buffer, e->d_name, &st, telldir(dir), 0)) return 0;
  }
}

static int share_releasedir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  wait_a_call();
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int share_open(const char* path, struct fuse_file_info* fi) {
  wait_a_call();
  char real[PATH_MAX];
  if (!backing_path(path, real)) return -ENAMETOOLONG;
  int fd = open(real, fi->flags & ~(O_CREAT | O_EXCL | O_TRUNC));
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int share_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)path;
  wait_a_call();
  ssize_t n = pread((int)fi->fh, buffer, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int share_write(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  (void)path;
  wait_a_call();
  ssize_t n = pwrite((int)fi->fh, buffer, size, offset);
  return n < 0 ? -errno : (int)n;
}

static int share_flush(const char* path, struct fuse_file_info* fi) {
  (void)path;
  (void)fi;
  wait_a_call();
  return 0;
}

static int share_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  wait_a_call();
  close((int)fi->fh);
  return 0;
}

static int usage(void) {
  fprintf(stderr, "usage: tessaro_slow_share [-w MICROSECONDS] [-n THREADS] [-v] BACKING MOUNTPOINT [-o OPTIONS]\n");
  return 2;
}

int main(int argc, char** argv) {
  long microseconds = 200, threads = 256;
  int verbose = 0, arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    char* end = NULL;
    if (strcmp(argv[arg], "-w") == 0 && arg + 1 < argc) {
      microseconds = strtol(argv[++arg], &end, 10);
    } else if (strcmp(argv[arg], "-n") == 0 && arg + 1 < argc) {
      threads = strtol(argv[++arg], &end, 10);
    } else if (strcmp(argv[arg], "-v") == 0) {
      verbose = 1;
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
  const char* mountpoint = argv[arg + 1];
  wait_time.tv_sec = microseconds / 1000000;
  wait_time.tv_nsec = microseconds % 1000000 * 1000;
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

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
  if (verbose) fprintf(stderr, "tessaro_slow_share: %lu requests served\n", atomic_load(&served));
  return code;
}
