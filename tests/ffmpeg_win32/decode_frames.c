/* Decodes every frame of the video stream av_find_best_stream picks in each file named, with
 * FFmpeg's libraries, and prints what the libraries are and what came out:
 *
 *   decode_frames [--idct NAME] FILE...
 *
 *   version 5.1.9-0+deb12u1                     av_version_info()
 *   licence avutil|avcodec|avformat TEXT         each library's own licence text
 *   configuration TEXT                           avcodec_configuration()
 *   file FILE
 *   frame N PIXFMT WxH MD5                       one line per decoded frame, in output order
 *   frames COUNT
 *
 * A frame's MD5 is taken over its planes packed without padding, the bytes ffmpeg's rawvideo
 * output holds for the same frame, so the lines compare with `ffmpeg -f framemd5`. Decoding
 * uses four threads, so that the library's threading is exercised on any machine. --idct
 * names the inverse DCT of the decoders that use one (avcodec's option "idct": simple, int...).
 * Exit status 0 when every file decoded to its end without an error, 1 otherwise. */
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Fail(const char *file, const char *what, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(error, text, sizeof text);
    fprintf(stderr, "decode_frames: %s: %s: %s\n", file, what, text);
    return 1;
}

/* Prints the frame's line; 0, or an AVERROR. */
static int PrintFrame(const AVFrame *frame, long index, uint8_t **buffer, int *buffer_size) {
    int size = av_image_get_buffer_size(frame->format, frame->width, frame->height, 1);
    if (size < 0) return size;
    if (size > *buffer_size) {
        av_freep(buffer);
        *buffer = av_malloc(size);
        if (!*buffer) return AVERROR(ENOMEM);
        *buffer_size = size;
    }
    int copied = av_image_copy_to_buffer(*buffer, size, (const uint8_t *const *)frame->data, frame->linesize,
                                         frame->format, frame->width, frame->height, 1);
    if (copied < 0) return copied;
    uint8_t digest[16];
    av_md5_sum(digest, *buffer, copied);
    const char *format = av_get_pix_fmt_name(frame->format);
    printf("frame %ld %s %dx%d ", index, format ? format : "?", frame->width, frame->height);
    for (int i = 0; i < 16; ++i) printf("%02x", digest[i]);
    printf("\n");
    return 0;
}

/* Takes every frame the decoder has ready; 0 when it wants more input or has ended. */
static int Drain(AVCodecContext *decoder, AVFrame *frame, long *count, uint8_t **buffer, int *buffer_size) {
    for (;;) {
        int result = avcodec_receive_frame(decoder, frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
        if (result < 0) return result;
        result = PrintFrame(frame, *count, buffer, buffer_size);
        av_frame_unref(frame);
        if (result < 0) return result;
        ++*count;
    }
}

static int DecodeFile(const char *file, const char *idct) {
    AVFormatContext *input = NULL;
    AVCodecContext *decoder = NULL;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    uint8_t *buffer = NULL;
    int buffer_size = 0, failed = 1, result;
    long count = 0;
    printf("file %s\n", file);
    if (!packet || !frame) {
        Fail(file, "allocating", AVERROR(ENOMEM));
        goto end;
    }
    if ((result = avformat_open_input(&input, file, NULL, NULL)) < 0) {
        Fail(file, "opening", result);
        goto end;
    }
    if ((result = avformat_find_stream_info(input, NULL)) < 0) {
        Fail(file, "reading the streams", result);
        goto end;
    }
    const AVCodec *codec = NULL;
    int stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0) {
        Fail(file, "finding a video stream this build decodes", stream);
        goto end;
    }
    decoder = avcodec_alloc_context3(codec);
    if (!decoder) {
        Fail(file, "allocating the decoder", AVERROR(ENOMEM));
        goto end;
    }
    if ((result = avcodec_parameters_to_context(decoder, input->streams[stream]->codecpar)) < 0) {
        Fail(file, "setting up the decoder", result);
        goto end;
    }
    decoder->thread_count = 4;
    AVDictionary *options = NULL;
    if (idct && (result = av_dict_set(&options, "idct", idct, 0)) < 0) {
        Fail(file, "naming the inverse DCT", result);
        goto end;
    }
    result = avcodec_open2(decoder, codec, &options);
    int unused = av_dict_count(options);
    av_dict_free(&options);
    if (result < 0) {
        Fail(file, "opening the decoder", result);
        goto end;
    }
    if (unused) {
        Fail(file, "the decoder has no option idct", AVERROR_OPTION_NOT_FOUND);
        goto end;
    }
    while ((result = av_read_frame(input, packet)) >= 0) {
        if (packet->stream_index == stream) {
            result = avcodec_send_packet(decoder, packet);
            if (result >= 0) result = Drain(decoder, frame, &count, &buffer, &buffer_size);
        }
        av_packet_unref(packet);
        if (result < 0) {
            Fail(file, "decoding", result);
            goto end;
        }
    }
    if (result != AVERROR_EOF) {
        Fail(file, "reading", result);
        goto end;
    }
    /* The frames still held for reordering or by the threads. */
    if ((result = avcodec_send_packet(decoder, NULL)) < 0 ||
        (result = Drain(decoder, frame, &count, &buffer, &buffer_size)) < 0) {
        Fail(file, "decoding the last frames", result);
        goto end;
    }
    printf("frames %ld\n", count);
    failed = 0;
end:
    av_freep(&buffer);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return failed;
}

int main(int argc, char **argv) {
    /* The libraries loaded must be those the program was built against. */
    if (avutil_version() != LIBAVUTIL_VERSION_INT || avcodec_version() != LIBAVCODEC_VERSION_INT ||
        avformat_version() != LIBAVFORMAT_VERSION_INT) {
        fprintf(stderr, "decode_frames: the libraries loaded are not the versions of the headers\n");
        return 1;
    }
    printf("version %s\n", av_version_info());
    printf("licence avutil %s\n", avutil_license());
    printf("licence avcodec %s\n", avcodec_license());
    printf("licence avformat %s\n", avformat_license());
    printf("configuration %s\n", avcodec_configuration());
    av_log_set_level(AV_LOG_ERROR);
    const char *idct = NULL;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--idct") == 0) {
        idct = argv[2];
        first = 3;
    }
    int failed = 0;
    for (int i = first; i < argc; ++i) failed |= DecodeFile(argv[i], idct);
    fflush(stdout);
    return failed;
}
