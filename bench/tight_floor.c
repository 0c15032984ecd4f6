/* The tight floor: the least a parallel program must do to set the
 * code-page byte of every drawing of a folder tree and log each change.
 *
 *   tessaro_tight_floor [-t THREADS] [-o LOG] DIR INDEX
 *
 * THREADS threads (default: one per processor this process may run on)
 * share one queue of folders. A thread takes a folder from the queue, opens
 * it with openat against its parent folder's descriptor, lists it with
 * getdents64 and pushes its subfolders on the queue. For every file whose
 * name matches *.znf, compared without regard to case, it makes these calls
 * and no others: openat against the folder's descriptor; fstat for the
 * read-only mark when the process may override permission bits (root: a
 * drawing with no write bit is refused; for any other the open itself
 * refuses); the lock Tessaro takes (an open-file-description write lock,
 * taken without waiting; a drawing held by another is left alone); one
 * pread of the first 20 bytes (the 6-byte tag and the byte at 19); pwrite of
 * the byte when the tag is supported and the byte differs; close.
 *
 * Each change is logged as "<full path>, <version label>, <old name>, <new
 * name>\r\n" in the thread's own buffer, which goes to the shared log (LOG,
 * default tight_floor.log in the current folder, opened with O_APPEND)
 * with one write() per 64 KiB, and once more at the end. A folder's
 * descriptor stays open until it is listed and every subfolder of it is
 * opened. Prints the number of drawings found and rewritten. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { LOG_CHUNK = 64 * 1024, LINE_ROOM = 4096 + 64, LIST_ROOM = 32 * 1024 };

static unsigned char target;
static int check_mark, log_fd;

static const char* const code_page_names[] = {
    "undefined", "ascii",     "iso8859-1", "iso8859-2", "iso8859-3", "iso8859-4", "iso8859-5", "iso8859-6",
    "iso8859-7", "iso8859-8", "iso8859-9", "dos437",    "dos850",    "dos852",    "dos855",    "dos857",
    "dos860",    "dos861",    "dos863",    "dos864",    "dos865",    "dos869",    "dos932_m",  "mac-roman",
    "big5_m",    "ksc5601_m", "johab_m",   "dos866",    "ANSI_1250", "ANSI_1251", "ANSI_1252", "gb2312_m",
    "ANSI_1253", "ANSI_1254", "ANSI_1255", "ANSI_1256", "ANSI_1257", "ANSI_874",  "ANSI_932",  "ANSI_936",
    "ANSI_949",  "ANSI_950",  "ANSI_1361", "ANSI_1200", "ANSI_1258"};

static const char* code_page_name(unsigned char byte) {
  return byte < sizeof code_page_names / sizeof *code_page_names ? code_page_names[byte] : "ANSI_1252";
}

/* The release label of a supported tag, NULL for any other. */
static const char* label_of(const char tag[6]) {
  static const char* const known[][2] = {
      {"QV1014", "Alder"}, {"QV1015", "Birch"}, {"QV1018", "Cedar"}, {"QV1021", "Larch"}};
  for (size_t i = 0; i < 4; ++i)
    if (memcmp(tag, known[i][0], 6) == 0) return known[i][1];
  return NULL;
}

static int is_drawing_name(const char* name, size_t n) { return n >= 4 && strcasecmp(name + n - 4, ".znf") == 0; }

/* A folder: its descriptor is shared by the folder's own listing and the
 * opening of each subfolder; the last of them closes it. */
struct folder {
  struct folder* parent;
  struct folder* next_queued;
  atomic_int users;
  int fd;
  size_t path_len;
  char* name; /* points into path */
  char path[];
};

static struct folder* queue;
static int busy; /* threads listing a folder */
static pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t queue_wait = PTHREAD_COND_INITIALIZER;

static void release(struct folder* f) {
  if (f && atomic_fetch_sub_explicit(&f->users, 1, memory_order_acq_rel) == 1) {
    if (f->fd >= 0) close(f->fd);
    free(f);
  }
}

static struct folder* new_folder(struct folder* parent, const char* path, size_t path_len, size_t name_at) {
  struct folder* f = malloc(sizeof *f + path_len + 1);
  if (!f) abort();
  f->parent = parent;
  f->next_queued = NULL;
  atomic_init(&f->users, 1);
  f->fd = -1;
  f->path_len = path_len;
  memcpy(f->path, path, path_len);
  f->path[path_len] = 0;
  f->name = f->path + name_at;
  return f;
}

static void push(struct folder* f) {
  pthread_mutex_lock(&queue_lock);
  f->next_queued = queue;
  queue = f;
  pthread_cond_signal(&queue_wait);
  pthread_mutex_unlock(&queue_lock);
}

/* The next folder to list, NULL when the queue is empty and no thread is
 * listing a folder (so none will be pushed). */
static struct folder* take(int done_one) {
  pthread_mutex_lock(&queue_lock);
  busy -= done_one;
  while (!queue && busy > 0) pthread_cond_wait(&queue_wait, &queue_lock);
  struct folder* f = queue;
  if (f) {
    queue = f->next_queued;
    ++busy;
  } else {
    pthread_cond_broadcast(&queue_wait);
  }
  pthread_mutex_unlock(&queue_lock);
  return f;
}

struct thread {
  pthread_t id;
  unsigned long found, rewritten, failed;
  size_t log_used;
  char log[LOG_CHUNK + LINE_ROOM];
  char list[LIST_ROOM];
};

static void flush_log(struct thread* t) {
  if (t->log_used && write(log_fd, t->log, t->log_used) != (ssize_t)t->log_used) ++t->failed;
  t->log_used = 0;
}

static void add(struct thread* t, const char* text, size_t n) {
  memcpy(t->log + t->log_used, text, n);
  t->log_used += n;
}

static void convert(struct thread* t, const struct folder* f, const char* name, size_t name_len) {
  int fd = openat(f->fd, name, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    ++t->failed;
    return;
  }
  struct stat st;
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  char header[20];
  if ((check_mark && (fstat(fd, &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) ||
      fcntl(fd, F_OFD_SETLK, &lock) != 0 || pread(fd, header, 20, 0) != 20) {
    ++t->failed;
    close(fd);
    return;
  }
  const char* label = label_of(header);
  unsigned char old = (unsigned char)header[19];
  if (label && old != target) {
    if (pwrite(fd, &target, 1, 19) != 1) {
      ++t->failed;
    } else {
      ++t->rewritten;
      if (f->path_len + name_len + 64 <= LINE_ROOM) {
        add(t, f->path, f->path_len);
        add(t, "/", 1);
        add(t, name, name_len);
        t->log_used += (size_t)sprintf(t->log + t->log_used, ", %s, %s, %s\r\n", label, code_page_name(old),
                                       code_page_name(target));
        if (t->log_used >= LOG_CHUNK) flush_log(t);
      }
    }
  }
  close(fd);
}

/* Opens and lists folder f: drawings are converted, subfolders queued. */
static void list(struct thread* t, struct folder* f) {
  f->fd = openat(f->parent ? f->parent->fd : AT_FDCWD, f->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  release(f->parent);
  f->parent = NULL;
  if (f->fd < 0) return;
  char path[4096 + 256 + 2];
  for (;;) {
    long got = syscall(SYS_getdents64, f->fd, t->list, sizeof t->list);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      struct dirent64* e = (struct dirent64*)(t->list + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      size_t n = strlen(name);
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(f->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        if (f->path_len + 1 + n >= sizeof path) continue;
        memcpy(path, f->path, f->path_len);
        path[f->path_len] = '/';
        memcpy(path + f->path_len + 1, name, n);
        struct folder* sub = new_folder(f, path, f->path_len + 1 + n, f->path_len + 1);
        atomic_fetch_add_explicit(&f->users, 1, memory_order_relaxed);
        push(sub);
      } else if (is_drawing_name(name, n)) {
        ++t->found;
        convert(t, f, name, n);
      }
    }
  }
}

static void* work(void* arg) {
  struct thread* t = arg;
  for (struct folder* f = take(0); f; f = take(1)) {
    list(t, f);
    release(f);
  }
  flush_log(t);
  return NULL;
}

/* The processors this process may run on (what taskset leaves it). */
static int processors(void) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int)n : 1;
}

int main(int argc, char** argv) {
  int threads = 0, arg = 1;
  const char* log_name = "tight_floor.log";
  for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
    if (strcmp(argv[arg], "-t") == 0) {
      char* end;
      threads = (int)strtol(argv[arg + 1], &end, 10);
      if (*end || threads < 0) threads = -1;
    } else if (strcmp(argv[arg], "-o") == 0) {
      log_name = argv[arg + 1];
    } else {
      break;
    }
  }
  if (argc - arg != 2 || threads < 0) {
    fprintf(stderr, "usage: tessaro_tight_floor [-t THREADS] [-o LOG] DIR INDEX\n");
    return 2;
  }
  if (threads == 0) threads = processors();
  target = (unsigned char)atoi(argv[arg + 1]);
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  memset(data, 0, sizeof data);
  check_mark = syscall(SYS_capget, &header, data) != 0 ||
               (data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective & CAP_TO_MASK(CAP_DAC_OVERRIDE)) != 0;
  log_fd = open(log_name, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) {
    perror(log_name);
    return 1;
  }
  const char* dir = argv[arg];
  size_t dir_len = strlen(dir);
  while (dir_len > 1 && dir[dir_len - 1] == '/') --dir_len;
  push(new_folder(NULL, dir, dir_len, 0));
  struct thread* all = calloc((size_t)threads, sizeof *all);
  if (!all) abort();
  int started = 0;
  for (; started < threads; ++started) {
    int error = pthread_create(&all[started].id, NULL, work, &all[started]);
    if (error) {
      fprintf(stderr, "tessaro_tight_floor: thread %d: %s\n", started + 1, strerror(error));
      break;
    }
  }
  if (started == 0) return 1;
  unsigned long found = 0, rewritten = 0, failed = 0;
  for (int i = 0; i < started; ++i) {
    pthread_join(all[i].id, NULL);
    found += all[i].found;
    rewritten += all[i].rewritten;
    failed += all[i].failed;
  }
  if (close(log_fd) != 0) ++failed;
  printf("%lu drawings found, %lu rewritten, %lu failed\n", found, rewritten, failed);
  return 0;
}
