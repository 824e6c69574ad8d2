// The task and thread records hold each subsystem's own state through a state_block. A block's
// type is declared in its subsystem, which also defines how one is made and freed (in its
// <area>_state.cpp), so the records need no more than the names below.
#pragma once
#include <memory>

struct control_state;
struct control_thread_state;
struct logproc_state;
struct logproc_thread_state;
struct webui_state;
struct webui_thread_state;
struct report_pages_state;
struct report_pages_thread_state;
struct report_parts_state;
struct report_parts_thread_state;
struct server_state;
struct database_thread_state;
struct sources_state;
struct sources_thread_state;

struct state_block_deleter {
    void operator()(control_state* block) const;
    void operator()(control_thread_state* block) const;
    void operator()(logproc_state* block) const;
    void operator()(logproc_thread_state* block) const;
    void operator()(webui_state* block) const;
    void operator()(webui_thread_state* block) const;
    void operator()(report_pages_state* block) const;
    void operator()(report_pages_thread_state* block) const;
    void operator()(report_parts_state* block) const;
    void operator()(report_parts_thread_state* block) const;
    void operator()(server_state* block) const;
    void operator()(database_thread_state* block) const;
    void operator()(sources_state* block) const;
    void operator()(sources_thread_state* block) const;
};

template <class T>
using state_block = std::unique_ptr<T, state_block_deleter>;

// Gives the holder a new block in its starting state.
void make_state_block(state_block<control_state>& block);
void make_state_block(state_block<control_thread_state>& block);
void make_state_block(state_block<logproc_state>& block);
void make_state_block(state_block<logproc_thread_state>& block);
void make_state_block(state_block<webui_state>& block);
void make_state_block(state_block<webui_thread_state>& block);
void make_state_block(state_block<report_pages_state>& block);
void make_state_block(state_block<report_pages_thread_state>& block);
void make_state_block(state_block<report_parts_state>& block);
void make_state_block(state_block<report_parts_thread_state>& block);
void make_state_block(state_block<server_state>& block);
void make_state_block(state_block<database_thread_state>& block);
void make_state_block(state_block<sources_state>& block);
void make_state_block(state_block<sources_thread_state>& block);
