/* The floor: the least that a program must do to set the code-page byte of
 * every drawing of a folder tree. Single-threaded, no buffering, no lists:
 * it walks the tree and handles each drawing as it finds it.
 *
 *   tessaro_floor [-p] DIR INDEX
 *
 * For every file whose name matches *.znf, compared without regard to case,
 * it makes these calls and no others: open (openat against the folder's
 * descriptor; with -p, open by the full path, as a program that first lists
 * every path must), the lock that Tessaro takes (an open-file-description
 * write lock, taken without waiting; a drawing held by another is left
 * alone), pread of the 6-byte tag at 0, pread of the byte at 19, pwrite of
 * the byte when the tag is supported and the byte differs, close. Folders
 * are read with opendir/readdir; the entry type comes from readdir, so no
 * file is stat'ed. Prints the number of drawings found and rewritten. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

static int by_path;
static unsigned char target;
static unsigned long found, rewritten, failed;

static int is_drawing_name(const char *name) {
  size_t n = strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".znf") == 0;
}

static int supported(const char tag[6]) {
  return memcmp(tag, "QV1014", 6) == 0 || memcmp(tag, "QV1015", 6) == 0 || memcmp(tag, "QV1018", 6) == 0 ||
         memcmp(tag, "QV1021", 6) == 0;
}

static void convert(int dirfd, const char *path, const char *name) {
  int fd = by_path ? open(path, O_RDWR | O_CLOEXEC) : openat(dirfd, name, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    ++failed;
    return;
  }
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  char tag[6];
  unsigned char byte;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0 || pread(fd, tag, 6, 0) != 6 || pread(fd, &byte, 1, 19) != 1) {
    ++failed;
  } else if (supported(tag) && byte != target) {
    if (pwrite(fd, &target, 1, 19) == 1)
      ++rewritten;
    else
      ++failed;
  }
  close(fd);
}

static void walk(const char *folder) {
  DIR *dir = opendir(folder);
  if (!dir) return;
  struct dirent *e;
  size_t len = strlen(folder);
  char *path = malloc(len + 258);
  if (!path) {
    closedir(dir);
    return;
  }
  memcpy(path, folder, len);
  path[len] = '/';
  while ((e = readdir(dir)) != NULL) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    strcpy(path + len + 1, e->d_name);
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      walk(path);
    } else if (is_drawing_name(e->d_name)) {
      ++found;
      convert(dirfd(dir), path, e->d_name);
    }
  }
  free(path);
  closedir(dir);
}

int main(int argc, char **argv) {
  int arg = 1;
  if (arg < argc && strcmp(argv[arg], "-p") == 0) {
    by_path = 1;
    ++arg;
  }
  if (argc - arg != 2) {
    fprintf(stderr, "usage: tessaro_floor [-p] DIR INDEX\n");
    return 2;
  }
  target = (unsigned char)atoi(argv[arg + 1]);
  walk(argv[arg]);
  printf("%lu drawings found, %lu rewritten, %lu failed\n", found, rewritten, failed);
  return 0;
}
